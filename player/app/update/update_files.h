// Files of the update: digests over CryptoAPI and the paths the update may touch on disk.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include "player/web/types.h"

// The digest as upper-case hexadecimal digits (high half first); "" on any failure.
TextValue hash_bytes_hex(const ByteArray& bytes, ALG_ID algorithm, DWORD hash_length);

// The MD5 digest as 32 hexadecimal digits, lower case unless upper_case; with middle_16 only
// the 16 digits from the ninth on.
TextValue md5_text(const ByteArray& bytes, bool upper_case = false, bool middle_16 = false);

// The lower-case MD5 digest of a whole file, read in pieces; "" when it cannot be read.
TextValue file_md5(const TextValue& path);

// The program's own file name, without its folder.
TextValue program_file_name();

// The program folder followed by the record's pathName when the pathName is safe and the
// canonical form of that path lies inside the program folder; "" otherwise.
TextValue update_target_path(const TextValue& path_name);
