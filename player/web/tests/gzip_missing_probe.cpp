// A program without gzip.dll beside it that asks for a gzip body to be decompressed: the
// fatal run-time error box must appear and the program end with exit code -1.
#include "charset.h"

int main() {
    const ByteArray body = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};
    gzip_decompress(body);
    return 0;
}
