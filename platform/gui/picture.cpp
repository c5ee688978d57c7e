// Decoding of the JPEG and PNG pictures stored with forms into 32-bit DIB sections.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gui/gui.h"

extern "C" {
#include <jpeglib.h>
#include <png.h>
}

namespace gui {
namespace {

// Caps a picture at 16 Mi pixels, which is 64 MiB of 4-byte BGRA.
constexpr std::size_t MAX_PICTURE_PIXELS = 16u * 1024u * 1024u;

bool is_png(const Picture& picture) {
    static const std::uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Reads the eight-byte PNG file signature; anything shorter is not a PNG.
    return picture.size >= sizeof(SIGNATURE) && std::memcmp(picture.data, SIGNATURE, sizeof(SIGNATURE)) == 0;
}

bool is_jpeg(const Picture& picture) {
    // A JPEG starts with the start-of-image marker FF D8, directly followed by the FF of the next
    // marker.
    return picture.size >= 3 && picture.data[0] == 0xFF && picture.data[1] == 0xD8 && picture.data[2] == 0xFF;
}

// A top-down BGRA section of the given size; pixels receives its memory.
HBITMAP make_section(int width, int height, void** pixels) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes rows top-down, so row 0 comes first in memory, the order both
    // decoders write in.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, pixels, nullptr, 0);
}

bool size_acceptable(std::size_t width, std::size_t height) {
    // Dividing instead of multiplying cannot overflow; with height 4096, width may be at most
    // 4096.
    return width > 0 && height > 0 && width <= MAX_PICTURE_PIXELS / height;
}

// The system blends pictures with premultiplied alpha.
void premultiply(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        unsigned alpha = pixels[3];
        // Each colour channel is scaled by alpha/255, e.g. 200 at alpha 128 becomes 25600/255 =
        // 100.
        for (int c = 0; c < 3; ++c) pixels[c] = static_cast<std::uint8_t>(pixels[c] * alpha / 255);
    }
}

HBITMAP decode_png(const Picture& picture) {
    png_image image;
    // The simplified libpng API needs the structure zeroed, apart from version, before begin_read.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, picture.data, picture.size)) return nullptr;
    if (!size_acceptable(image.width, image.height)) {
        png_image_free(&image);
        return nullptr;
    }
    // Set between begin_read and finish_read, so libpng converts any input format to BGRA.
    image.format = PNG_FORMAT_BGRA;
    void* pixels = nullptr;
    HBITMAP bitmap = make_section(static_cast<int>(image.width), static_cast<int>(image.height), &pixels);
    if (!bitmap) {
        png_image_free(&image);
        return nullptr;
    }
    // A row stride of 0 lets libpng use width times 4 bytes, which matches the section's rows.
    if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
        png_image_free(&image);
        DeleteObject(bitmap);
        return nullptr;
    }
    premultiply(static_cast<std::uint8_t*>(pixels), static_cast<std::size_t>(image.width) * image.height);
    return bitmap;
}

// The manager must stay first, so the err pointer libjpeg hands back can be cast to JpegError.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg needs error_exit to never return; the jump lands in decode_jpeg's setjmp.
void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Warnings and trace messages are dropped.
void jpeg_quiet(j_common_ptr, int) {}

HBITMAP decode_jpeg(const Picture& picture) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    error.manager.emit_message = jpeg_quiet;
    HBITMAP bitmap = nullptr;
    // Nothing with a destructor lives between here and a jump back.
    if (setjmp(error.jump)) {
        // Reached only through jpeg_fail, from any libjpeg call below.
        jpeg_destroy_decompress(&info);
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, picture.data, static_cast<unsigned long>(picture.size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !size_acceptable(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    // This libjpeg-turbo colour space writes four bytes per pixel with alpha opaque, so no
    // premultiplying is needed.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    void* pixels = nullptr;
    // The output sizes are known only after jpeg_start_decompress.
    bitmap = make_section(static_cast<int>(info.output_width), static_cast<int>(info.output_height), &pixels);
    if (!bitmap) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    auto* rows = static_cast<std::uint8_t*>(pixels);
    std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
    while (info.output_scanline < info.output_height) {
        // Each scanline goes straight into its row of the section.
        JSAMPROW row = rows + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return bitmap;
}

}  // namespace

HBITMAP decode_picture(const Picture& picture) {
    if (!picture.data) return nullptr;
    // Data that is neither PNG nor JPEG gives no bitmap.
    if (is_png(picture)) return decode_png(picture);
    if (is_jpeg(picture)) return decode_jpeg(picture);
    return nullptr;
}

}  // namespace gui
