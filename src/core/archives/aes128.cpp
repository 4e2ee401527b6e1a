/*
 * Decrypts archive packet bodies in place with AES-128 in ECB mode through OpenSSL. The
 * constructor sets up one cipher context with the key and with padding off. decrypt runs whole
 * 16-byte blocks straight through and handles a trailing partial block through a zero-padded copy.
 * DecryptArchivePacket keeps one function-local static decryptor built with the default key, which
 * it reuses on each call.
 */
#include "core/archives/aes128.h"

#include <openssl/evp.h>

#include <cstring>

namespace tarn {

const uint8_t kArchiveKey[16] = {0x9C, 0x3E, 0x57, 0xA0, 0x6B, 0xD1, 0x24, 0xF8,
                                 0x0E, 0x73, 0xC5, 0x19, 0x8A, 0x4F, 0xE6, 0xB2};

struct ArchiveDecryptor::Impl {
  EVP_CIPHER_CTX* ctx = nullptr;
  // False when the context could not be created or set up; decrypt then refuses every call.
  bool ready = false;
};

ArchiveDecryptor::ArchiveDecryptor(const uint8_t key[16]) : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_CIPHER_CTX_new();
  impl_->ready = impl_->ctx && EVP_DecryptInit_ex(impl_->ctx, EVP_aes_128_ecb(), nullptr, key, nullptr) == 1 &&
                 EVP_CIPHER_CTX_set_padding(impl_->ctx, 0) == 1;
}

ArchiveDecryptor::~ArchiveDecryptor() {
  if (impl_->ctx) EVP_CIPHER_CTX_free(impl_->ctx);
}

bool ArchiveDecryptor::decrypt(uint8_t* data, std::size_t length) {
  if (!impl_->ready) return false;
  if (length == 0) return true;
  const std::size_t whole = length / 16 * 16;
  int out = 0;
  // ECB keeps no state between blocks: the same context serves every call.
  if (whole > 0 && (EVP_DecryptUpdate(impl_->ctx, data, &out, data, static_cast<int>(whole)) != 1 ||
                    static_cast<std::size_t>(out) != whole))
    return false;
  if (const std::size_t rest = length - whole) {
    uint8_t block[16] = {};
    std::memcpy(block, data + whole, rest);
    uint8_t plain[16];
    if (EVP_DecryptUpdate(impl_->ctx, plain, &out, block, 16) != 1 || out != 16) return false;
    std::memcpy(data + whole, plain, rest);
  }
  return true;
}

bool DecryptArchivePacket(uint8_t* body, std::size_t length) {
  static ArchiveDecryptor decryptor;
  return decryptor.decrypt(body, length);
}

}  // namespace tarn
