#include "engine/services/Md5.h"

#include <openssl/evp.h>

#include "engine/core/Log.h"

namespace tr {

std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1 ||
        len != 16) {
        // A crypto library without MD5 (a FIPS-only build): the caller's record
        // then fails at the endpoint, which is logged there.
        log("md5: the digest is not available from the crypto library");
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

} // namespace tr
