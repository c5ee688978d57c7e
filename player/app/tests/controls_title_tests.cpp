// The title of a path: its file-name part by Windows path rules, with or without extension.
#include <gtest/gtest.h>

#include "player/app/controls.h"

namespace {

TEST(FileTitle, NamePartWithAndWithoutExtension) {
    struct Case {
        const char* path;
        bool keep_extension;
        const char* title;
    };
    const Case cases[] = {
        {"C:\\媒体\\电影.mp4", true, "电影.mp4"},
        {"C:\\媒体\\电影.mp4", false, "电影"},
        {"D:/video/clip.part1.mkv", false, "clip.part1"},
        {"http://127.0.0.1/live/stream.flv", false, "stream"},
        {"C:\\dir.d\\name", false, "name"},
        {"name only", true, "name only"},
        {"C:\\媒体\\", true, ""},  // a folder path has no title
        {"", true, ""},
        // The second byte of 乗 is "\": it neither splits the name nor ends it.
        {"C:\\媒体\\乗", true, "乗"},
        {"C:\\乗.avi", false, "乗"},
        // Several dropped files: the name after the last separator, line break included.
        {"C:\\a.mp4\r\nC:\\b.mp4\r\n", true, "b.mp4\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_title(c.path, c.keep_extension), c.title) << c.path << " " << c.keep_extension;
    EXPECT_EQ(file_title("C:\\x\\y.txt"), "y");  // the extension goes by default
}

}  // namespace
