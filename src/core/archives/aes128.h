#pragma once
// Decryption of encrypted archive bodies: AES-128 in ECB mode (each 16-byte
// block on its own, no padding removed) with the key shared with the
// devices. One cipher context serves a whole transfer.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarn {

extern const uint8_t kArchiveKey[16];

class ArchiveDecryptor {
 public:
  explicit ArchiveDecryptor(const uint8_t key[16] = kArchiveKey);
  ~ArchiveDecryptor();
  ArchiveDecryptor(const ArchiveDecryptor&) = delete;
  ArchiveDecryptor& operator=(const ArchiveDecryptor&) = delete;

  // Decrypts length bytes in place, length rounded up to whole blocks: a
  // final partial block is decrypted from a zero-padded copy and only its
  // first bytes are written back, so nothing past data + length is read or
  // written. False when the cipher failed.
  bool decrypt(uint8_t* data, std::size_t length);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The same with the process's own decryptor (one context, reused).
bool DecryptArchivePacket(uint8_t* body, std::size_t length);

}  // namespace tarn
