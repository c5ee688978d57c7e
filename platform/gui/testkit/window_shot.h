// A window's pixels as the window drew them, for tests: read a colour at a point, count what is
// drawn over a background, or save the picture as a 32-bit BMP to look at.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gui/gui.h"

class WindowShot {
public:
    // The window's pixels, frame included, as the window itself drew them.
    explicit WindowShot(HWND window) {
        RECT r;
        GetWindowRect(window, &r);
        width_ = r.right - r.left;
        height_ = r.bottom - r.top;
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC window_dc = GetWindowDC(window);
        HDC memory_dc = CreateCompatibleDC(window_dc);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap && bits) {
            HGDIOBJ old = SelectObject(memory_dc, bitmap);
            BitBlt(memory_dc, 0, 0, width_, height_, window_dc, 0, 0, SRCCOPY);
            GdiFlush();
            const auto* first = static_cast<const uint32_t*>(bits);
            pixels_.assign(first, first + static_cast<std::size_t>(width_) * height_);
            // GDI leaves the fourth byte undefined; viewers read it as alpha.
            for (uint32_t& pixel : pixels_) pixel |= 0xff000000u;
            SelectObject(memory_dc, old);
        }
        if (bitmap) DeleteObject(bitmap);
        DeleteDC(memory_dc);
        ReleaseDC(window, window_dc);
    }

    int width() const { return width_; }
    int height() const { return height_; }

    // The colour at a point of the window, or CLR_INVALID outside it.
    COLORREF at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || pixels_.empty()) return CLR_INVALID;
        uint32_t p = pixels_[static_cast<std::size_t>(y) * width_ + x];
        return RGB((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
    }

    // How many pixels of the area (window coordinates, right and bottom excluded) hold a colour
    // far from the given one: text and lines drawn over a plain background.
    int count_unlike(RECT area, COLORREF background, int tolerance = 60) const {
        int count = 0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                COLORREF c = at(x, y);
                if (c == CLR_INVALID) continue;
                int distance = std::abs(GetRValue(c) - GetRValue(background)) +
                               std::abs(GetGValue(c) - GetGValue(background)) +
                               std::abs(GetBValue(c) - GetBValue(background));
                if (distance > tolerance) ++count;
            }
        }
        return count;
    }

    bool save_bmp(const std::string& path) const {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return false;
        uint32_t image_size = static_cast<uint32_t>(pixels_.size() * 4);
        BITMAPFILEHEADER header = {};
        BITMAPINFOHEADER info = {};
        header.bfType = 0x4d42;
        header.bfOffBits = sizeof(header) + sizeof(info);
        header.bfSize = header.bfOffBits + image_size;
        info.biSize = sizeof(info);
        info.biWidth = width_;
        info.biHeight = -height_;
        info.biPlanes = 1;
        info.biBitCount = 32;
        info.biCompression = BI_RGB;
        info.biSizeImage = image_size;
        bool ok = std::fwrite(&header, sizeof(header), 1, file) == 1 &&
                  std::fwrite(&info, sizeof(info), 1, file) == 1 &&
                  std::fwrite(pixels_.data(), 1, image_size, file) == image_size;
        return std::fclose(file) == 0 && ok;
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
};

// The window after it and its children have painted everything pending.
inline WindowShot painted_shot(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    for (int round = 0; round < 3; ++round) {
        gui::process_messages();
        Sleep(50);
    }
    return WindowShot(window);
}

// Saves the shot as screenshots\<name>.bmp in the working folder.
inline bool save_shot(const WindowShot& shot, const std::string& name) {
    CreateDirectoryA("screenshots", nullptr);
    return shot.save_bmp("screenshots\\" + name + ".bmp");
}
