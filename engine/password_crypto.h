// The cryptography behind a database password's verifier: PBKDF2-HMAC-SHA256, a
// comparison that takes the same time wherever the bytes differ, wiping a secret from
// memory, and random bytes for a salt. OpenSSL on Linux; the system's own cryptography
// (bcrypt.dll) in the Windows build.
#ifndef VANDREL_ENGINE_PASSWORD_CRYPTO_H_
#define VANDREL_ENGINE_PASSWORD_CRYPTO_H_

#include <cstddef>
#include <string>

namespace engine {

// Derives `length` bytes from `password` and `salt` with `rounds` rounds of
// PBKDF2-HMAC-SHA256 into `out`. On success returns true; on failure `out` is unspecified.
// REQUIRES: rounds >= 1.
bool DerivePbkdf2Sha256(const std::string& password, const std::string& salt, int rounds,
                        std::size_t length, std::string& out);

// Whether the first `length` bytes of `a` and `b` are equal, in a time that does not depend
// on where they differ.
bool SecretsEqual(const void* a, const void* b, std::size_t length);

// Overwrites `length` bytes at `data` with zeros in a way the compiler cannot drop.
void WipeSecret(void* data, std::size_t length);

// Fills `length` bytes at `data` from the system's cryptographic random source. Returns
// false when the source fails.
bool FillRandom(void* data, std::size_t length);

}  // namespace engine

#endif  // VANDREL_ENGINE_PASSWORD_CRYPTO_H_
