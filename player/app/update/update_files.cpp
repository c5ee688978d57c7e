/*
 * Computes MD5 digests of byte arrays and files through the CryptoAPI, and works out where on disk
 * an update record may be written. The private Hash class owns a provider and a hash handle;
 * hash_bytes_hex and file_md5 feed it in 64 KB pieces and read its value as hexadecimal, giving ""
 * when any step fails. update_target_path builds the path with join_program_path, which checks the
 * pathName's form and length. It then resolves that path with GetFullPathNameA and keeps it only
 * when the resolved form still lies under the program folder.
 */
#include "player/app/update/update_files.h"

#include <utility>

#include "platform/gui/gui.h"
#include "player/app/update/update_paths.h"
#include "player/web/text.h"

namespace {

// MD5 gives 16 bytes, which hex turns into 32 digits.
constexpr DWORD MD5_LENGTH = 16;
// 65,536 bytes: both hashing loops pass at most this much to a single add.
constexpr DWORD FILE_PIECE = 64 * 1024;

// One hash over a CryptoAPI context; every handle is released with it.
class Hash {
public:
    Hash(ALG_ID algorithm) {
        // A verify-only context is tried first, and the default key container second; if both
        // fail, the object holds no handles and every add and hex call reports failure.
        if (!CryptAcquireContextA(&provider_, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
            !CryptAcquireContextA(&provider_, nullptr, nullptr, PROV_RSA_FULL, 0)) {
            provider_ = 0;
            return;
        }
        if (!CryptCreateHash(provider_, algorithm, 0, 0, &hash_)) hash_ = 0;
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    ~Hash() {
        if (hash_) CryptDestroyHash(hash_);
        if (provider_) CryptReleaseContext(provider_, 0);
    }

    bool add(const BYTE* data, DWORD size) { return hash_ != 0 && CryptHashData(hash_, data, size, 0); }

    // Upper-case hexadecimal digits of the value; "" when it cannot be read.
    TextValue hex(DWORD length) {
        static constexpr char DIGITS[] = "0123456789ABCDEF";
        ByteArray value(length);
        DWORD size = length;
        // size starts as the buffer length and CryptGetHashParam sets it to the number of bytes
        // written, which bounds the loop below.
        if (hash_ == 0 || length == 0 || !CryptGetHashParam(hash_, HP_HASHVAL, value.data(), &size, 0)) return {};
        TextValue text;
        for (DWORD i = 0; i < size; ++i) {
            // Each byte gives two digits, high half first: 0x3A gives "3A".
            text += DIGITS[value[i] >> 4];
            text += DIGITS[value[i] & 0x0F];
        }
        return text;
    }

private:
    HCRYPTPROV provider_ = 0;
    HCRYPTHASH hash_ = 0;
};

TextValue lower_case(TextValue text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

TextValue full_path(const TextValue& path) {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
    // A result of MAX_PATH or more is the buffer size that would be needed, not a path that was
    // written, so it gives "", as a failure (0) does.
    return length == 0 || length >= MAX_PATH ? TextValue() : TextValue(buffer, length);
}

}  // namespace

TextValue hash_bytes_hex(const ByteArray& bytes, ALG_ID algorithm, DWORD hash_length) {
    Hash hash(algorithm);
    // CryptHashData takes 32-bit sizes: large inputs go in pieces.
    for (size_t at = 0; at < bytes.size(); at += FILE_PIECE) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(FILE_PIECE, bytes.size() - at));
        if (!hash.add(bytes.data() + at, piece)) return {};
    }
    // An empty array never enters the loop; this zero-length add fails, and so gives "", when the
    // hash could not be created.
    if (bytes.empty() && !hash.add(nullptr, 0)) return {};
    return hash.hex(hash_length);
}

TextValue md5_text(const ByteArray& bytes, bool upper_case, bool middle_16) {
    TextValue digest = hash_bytes_hex(bytes, CALG_MD5, MD5_LENGTH);
    if (!upper_case) digest = lower_case(digest);
    // substr(8, 16) takes digits 9 to 24 of a 32-digit digest; a failed digest stays "".
    return middle_16 && digest.size() == 32 ? digest.substr(8, 16) : digest;
}

TextValue file_md5(const TextValue& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    Hash hash(CALG_MD5);
    ByteArray piece(FILE_PIECE);
    DWORD read = 0;
    bool whole = true;
    // When the hash could not be created, this add fails and the loop makes no read at all.
    bool added = hash.add(nullptr, 0);
    // The loop ends on a failed read (whole becomes false), on 0 bytes at end of file, or on a
    // failed add; only a loop that ends at end of file gives a digest.
    while (added && (whole = ReadFile(file, piece.data(), FILE_PIECE, &read, nullptr) != FALSE) && read > 0) {
        added = hash.add(piece.data(), read);
    }
    CloseHandle(file);
    return added && whole ? lower_case(hash.hex(MD5_LENGTH)) : TextValue();
}

TextValue program_file_name() {
    char path[MAX_PATH * 2] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // length is the number of characters written, so full holds no trailing zeros.
    const TextValue full(path, length);
    return path_name(full);
}

TextValue update_target_path(const TextValue& path_name) {
    const TextValue folder = gui::program_directory();
    const TextValue joined = join_program_path(folder, path_name);
    if (joined.empty()) return {};
    const TextValue canonical = full_path(joined);
    const TextValue root = full_path(folder) + "\\";
    // root ends in "\", so a sibling such as "C:\app2" does not pass for "C:\app", and a canonical
    // path must be longer than root, so the folder itself is refused. The joined path, not the
    // canonical one, is returned.
    const bool inside = canonical.size() > root.size() && find_text(canonical, root, 1, true) == 1;
    return inside ? joined : TextValue();
}
