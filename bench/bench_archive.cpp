// Archive decoding: records of 60 mixed-format values to their texts
// (titles and values), and AES-128 decryption of archive bodies next to a
// bare OpenSSL EVP loop over the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "core/archives/aes128.h"
#include "core/archives/archive_record.h"

namespace {

std::vector<uint8_t> MixedRecord() {
  std::vector<uint8_t> r(15 + 60 * 13, 0);
  const uint8_t t[6] = {23, 44, 10, 17, 5, 24};
  std::memcpy(r.data(), t, 6);
  r[6] = 0x4E;
  r[10] = 0x2D;
  r[11] = 0x2C;
  r[14] = 60;
  for (int i = 0; i < 60; ++i) {
    uint8_t* s = r.data() + 15 + 13 * i;
    s[0] = static_cast<uint8_t>(1 + i % 84);
    s[1] = static_cast<uint8_t>(i % 64);
    s[2] = static_cast<uint8_t>(i % 3);
    s[4] = static_cast<uint8_t>(i % 17);  // every format
    for (int b = 0; b < 8; ++b) s[5 + b] = static_cast<uint8_t>(i * 31 + b * 7);
    if (s[4] == 7) {  // a valid date
      s[5] = 0xE8, s[6] = 0x07, s[7] = 5, s[8] = 17, s[9] = 10, s[10] = 44, s[11] = 23;
    }
  }
  return r;
}

void BM_DecodeMeterRecordWithTexts(benchmark::State& state) {
  const std::vector<uint8_t> r = MixedRecord();
  if (!tarn::ArchiveRecordAccepted(r.data(), r.size() + 4)) {
    state.SkipWithError("the record is not accepted");
    return;
  }
  tarn::ArchiveTextOptions o;
  o.decimalSeparator = ',';
  std::size_t chars = 0;
  for (auto _ : state) {
    const auto m = tarn::ReadMeterRecord(r.data(), r.size());
    for (std::size_t i = 0; i < m->values.size(); ++i) {
      chars += tarn::ArchiveColumnTitle(m->values[i], static_cast<int>(i)).size();
      chars += tarn::FormatArchiveValue(m->values[i].format, m->values[i].value, o).size();
    }
    chars += tarn::RecordTimeText(m->time, o).size();
  }
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(state.iterations());  // records
  state.counters["values/s"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeMeterRecordWithTexts);

constexpr std::size_t kBody = 799;  // the longest archive body
// 1024 bodies back to back, with room for the last one's partial block.
std::vector<uint8_t> Bodies() { return std::vector<uint8_t>(kBody * 1024 + 16, 0x5A); }
constexpr std::size_t kBodies = kBody * 1024;

// As the packet decoder hands bodies over: rounded up to whole blocks.
void BM_AesArchiveDecryptor(benchmark::State& state) {
  std::vector<uint8_t> data = Bodies();
  tarn::ArchiveDecryptor d;
  constexpr std::size_t rounded = (kBody + 15) / 16 * 16;
  for (auto _ : state)
    for (std::size_t off = 0; off < kBodies; off += kBody) d.decrypt(data.data() + off, rounded);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodies));
}
BENCHMARK(BM_AesArchiveDecryptor);

// The same bodies with their partial last block decrypted from a copy.
void BM_AesArchiveDecryptorPartialBlock(benchmark::State& state) {
  std::vector<uint8_t> data = Bodies();
  tarn::ArchiveDecryptor d;
  for (auto _ : state)
    for (std::size_t off = 0; off < kBodies; off += kBody) d.decrypt(data.data() + off, kBody);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodies));
}
BENCHMARK(BM_AesArchiveDecryptorPartialBlock);

// The yardstick: one EVP context decrypting each body rounded up to whole
// blocks in place, with no partial-block care.
void BM_AesBareEvpLoop(benchmark::State& state) {
  std::vector<uint8_t> data = Bodies();
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(c, EVP_aes_128_ecb(), nullptr, tarn::kArchiveKey, nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  int n = 0;
  for (auto _ : state)
    for (std::size_t off = 0; off < kBodies; off += kBody)
      EVP_DecryptUpdate(c, data.data() + off, &n, data.data() + off, static_cast<int>((kBody + 15) / 16 * 16));
  EVP_CIPHER_CTX_free(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodies));
}
BENCHMARK(BM_AesBareEvpLoop);

}  // namespace
