// The password verifier's cryptography on each system: OpenSSL on Linux, bcrypt.dll on
// Windows, where no OpenSSL is built for the 32-bit program.
#include "engine/password_crypto.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#endif

namespace engine {

#ifdef _WIN32

namespace {

// An algorithm handle opened once per use; derivations are rare (one per database open).
class AlgorithmHandle {
 public:
  // On failure the handle is reset to null, so get() reports the failure and the destructor does
  // not close a provider that never opened.
  AlgorithmHandle(const wchar_t* algorithm, ULONG flags) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags))) {
      handle_ = nullptr;
    }
  }
  ~AlgorithmHandle() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  // Copying is deleted because a copy would close the same provider a second time.
  AlgorithmHandle(const AlgorithmHandle&) = delete;
  AlgorithmHandle& operator=(const AlgorithmHandle&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

// Returns false without touching `out` when the provider cannot be opened or `rounds` is below
// one.
bool DerivePbkdf2Sha256(const std::string& password, const std::string& salt, int rounds,
                        std::size_t length, std::string& out) {
  // The HMAC flag lets the SHA-256 provider key on the password, which PBKDF2 needs.
  AlgorithmHandle hmac(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  if (hmac.get() == nullptr || rounds < 1) return false;
  // `out` is sized to `length` first because the derivation writes straight into its buffer.
  out.assign(length, '\0');
  // The password and salt are only read; the function's parameters are not const.
  return BCRYPT_SUCCESS(BCryptDeriveKeyPBKDF2(
      hmac.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
      static_cast<ULONG>(password.size()), reinterpret_cast<PUCHAR>(const_cast<char*>(salt.data())),
      static_cast<ULONG>(salt.size()), static_cast<ULONGLONG>(rounds),
      reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(length), 0));
}

// ORs together the XOR of every byte pair, so the loop always runs all `length` bytes. Only equal
// inputs leave `difference` at zero: bytes 0x5A and 0x5B give 0x01.
bool SecretsEqual(const void* a, const void* b, std::size_t length) {
  // The volatile reads make every byte actually be read, rather than letting the loop end once a
  // difference is known.
  const volatile unsigned char* x = static_cast<const volatile unsigned char*>(a);
  const volatile unsigned char* y = static_cast<const volatile unsigned char*>(b);
  unsigned char difference = 0;
  for (std::size_t i = 0; i < length; ++i) difference |= static_cast<unsigned char>(x[i] ^ y[i]);
  return difference == 0;
}

// SecureZeroMemory zeroes memory in a way that is not dropped as a dead store.
void WipeSecret(void* data, std::size_t length) { SecureZeroMemory(data, length); }

bool FillRandom(void* data, std::size_t length) {
  // The null algorithm handle, together with BCRYPT_USE_SYSTEM_PREFERRED_RNG, draws from the
  // system's random generator.
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(data),
                                        static_cast<ULONG>(length),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

#else

bool DerivePbkdf2Sha256(const std::string& password, const std::string& salt, int rounds,
                        std::size_t length, std::string& out) {
  out.assign(length, '\0');
  // PKCS5_PBKDF2_HMAC reports success by returning 1.
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char*>(salt.data()),
                           static_cast<int>(salt.size()), rounds, EVP_sha256(),
                           static_cast<int>(length),
                           reinterpret_cast<unsigned char*>(out.data())) == 1;
}

bool SecretsEqual(const void* a, const void* b, std::size_t length) {
  // CRYPTO_memcmp returns zero only for equal bytes, in a time independent of their content.
  return CRYPTO_memcmp(a, b, length) == 0;
}

void WipeSecret(void* data, std::size_t length) { OPENSSL_cleanse(data, length); }

bool FillRandom(void* data, std::size_t length) {
  // RAND_bytes reports success by returning 1.
  return RAND_bytes(static_cast<unsigned char*>(data), static_cast<int>(length)) == 1;
}

#endif

}  // namespace engine
