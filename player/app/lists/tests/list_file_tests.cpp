// The media lists' texts without a window: list files written and read back, ".txt" and ".dpl"
// imports with their odd rules, the edit window's lines and duplicate removal.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "player/app/lists/list_file.h"
#include "player/app/lists/tests/utf16_bytes.h"

namespace {

using Rows = std::vector<MediaListRow>;

}  // namespace

// gtest's printer uses this overload for MediaListRow values, so a failed comparison of rows shows
// each row as {title | address} instead of raw bytes.
void PrintTo(const MediaListRow& row, std::ostream* out) { *out << "{" << row.title << " | " << row.address << "}"; }

namespace {

// Keeps only the title and address of each imported row and drops extra and extra_column, so the
// cases compare on the two columns a list view shows.
Rows rows_of(const std::vector<ImportedRow>& imported) {
    Rows rows;
    for (const ImportedRow& row : imported) rows.push_back(row.row);
    return rows;
}

// Field count 2, the count every list file of the program is read with; ".txt" unless a case names
// another extension.
Rows import_rows(const TextValue& bytes, const TextValue& extension = ".txt") {
    return rows_of(import_list_rows(bytes, extension, 2));
}

// The callback throws each row away, so only the verdict is compared: read whole, refused, or cut
// short by a zero byte.
ListImport result_of(const TextValue& bytes, const TextValue& extension = ".txt") {
    return read_list_rows(bytes, extension, 2, [](ImportedRow&) {});
}

// Each row is written as title, comma, address and CR LF, the last row included, so an empty list
// gives an empty text; the three stored lists have fixed file names.
TEST(ListFileText, IsTitleCommaAddressAndCrLfPerRow) {
    EXPECT_EQ(list_file_text({}), "");
    EXPECT_EQ(list_file_text({{"湖南卫视", "http://a/b.m3u8"}, {"", "D:\\视频\\c.mp4"}}),
              "湖南卫视,http://a/b.m3u8\r\n,D:\\视频\\c.mp4\r\n");
    EXPECT_STREQ(list_file_name(LIST_FILE_PLAY_LIST), "列表.txt");
    EXPECT_STREQ(list_file_name(LIST_FILE_FAVOURITES), "收藏.txt");
    EXPECT_STREQ(list_file_name(LIST_FILE_HISTORY), "记录.txt");
}

// Saving and then importing drops every ASCII and full-width space. It also drops a row whose
// title or address holds a comma (three fields) and a row whose address is empty (one field).
TEST(ListFileText, ReadsBackWhatWasSavedLessSpacesAndRowsWithCommas) {
    const Rows saved = {
        {"湖南卫视", "http://live.example.com/hunan/index.m3u8"},
        {"My Video", "D:\\My Videos\\a b.mp4"},
        {"全角　空格", "http://x/　y"},
        {"a,b", "http://comma-in-title"},
        {"comma in address", "http://x/?a=1,2"},
        {"", "http://untitled"},
        {"no address", ""},
        {"Case", "HTTP://Upper/Case"},
    };
    // For example "D:\My Videos\a b.mp4" comes back as "D:\MyVideos\ab.mp4", and the comma rows
    // and the addressless row are gone.
    const Rows expected = {
        {"湖南卫视", "http://live.example.com/hunan/index.m3u8"},
        {"MyVideo", "D:\\MyVideos\\ab.mp4"},
        {"全角空格", "http://x/y"},
        {"", "http://untitled"},
        {"Case", "HTTP://Upper/Case"},
    };
    EXPECT_EQ(import_rows(list_file_text(saved)), expected);
    // Without spaces and commas the round trip keeps everything, a row with no address aside
    // (its line ends with its only comma).
    Rows clean(expected);
    // clean holds no spaces, no commas and no empty address, so a second trip through the file
    // text changes nothing.
    EXPECT_EQ(import_rows(list_file_text(clean)), clean);
}

// A ".txt" line gives a row only when it has exactly two fields once spaces are gone. CR, LF and
// CR LF each end a line unless a lead byte takes them, and a zero byte ends the text.
TEST(ListFileImport, TxtLinesNeedExactlyTheFieldCount) {
    struct Case {
        const char* what;
        TextValue bytes;
        Rows rows;
    };
    const Case cases[] = {
        {"three fields", "a,b,c\r\n", {}},
        {"a leading comma gives an empty title", ",http://x\r\n", {{"", "http://x"}}},
        {"a line ending with its only comma has one field", "title,\r\n", {}},
        {"a trailing comma after two fields adds none", "a,b,\r\n", {{"a", "b"}}},
        {"two commas at the end leave an empty third field", "a,b,,\r\n", {}},
        {"empty lines between rows", "\r\na,b\r\n\r\n\r\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"a lone LF ends a line", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"a lone CR ends a line", "a,b\rc,d", {{"a", "b"}, {"c", "d"}}},
        {"line ends mixed, LF CR between rows", "a,b\n\rc,d\r\ne,f\n\n", {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
        // A byte of 0x80 or more takes the next one along: such a CR, LF or CR LF ends no line.
        {"CR LF after a lead byte", "a\xB0\r\nb,c\r\n", {{"a\xB0\r\nb", "c"}}},
        {"LF after a lead byte", "a\xB0\nb,c\n", {{"a\xB0\nb", "c"}}},
        {"CR after a lead byte, then CR LF", "a,\xB0\r\r\nb,c", {{"a", "\xB0\r"}, {"b", "c"}}},
        {"spaces between CR and LF", "a,b\r \n c,d", {{"a", "b"}, {"c", "d"}}},
        {"text after a zero byte is not read", TextValue("a,b\r\nc,\0d\r\ne,f\r\n", 16), {{"a", "b"}}},
        {"spaces go everywhere", " t i , h t\r\n", {{"ti", "ht"}}},
        {"a full-width space between two characters", "中　文,地址", {{"中文", "地址"}}},
        {"A1 A1 across two characters stays", "\xB0\xA1\xA1\xB0,x", {{"\xB0\xA1\xA1\xB0", "x"}}},
        {"a lone comma", ",\r\n", {}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(import_rows(c.bytes), c.rows) << c.what;
}

// at_limit is LIST_FILE_SIZE_LIMIT - 5 commas plus five bytes, so it is exactly the limit; its
// line of commas has too many fields, so only "a,b" gives a row.
TEST(ListFileImport, AFileAboveTheLimitIsRefusedUnread) {
    const TextValue at_limit = TextValue(LIST_FILE_SIZE_LIMIT - 5, ',') + "\na,b\n";
    int rows = 0;
    const auto count = [&rows](ImportedRow&) { ++rows; };
    // One byte under the limit: read, one row.
    EXPECT_EQ(read_list_rows(at_limit.substr(1), ".txt", 2, count), ListImport::READ);
    EXPECT_EQ(rows, 1);
    // Exactly the limit: still read, so the limit itself is allowed, and the count reaches 2.
    EXPECT_EQ(read_list_rows(at_limit, ".txt", 2, count), ListImport::READ);
    EXPECT_EQ(rows, 2);
    // Limit + 1 bytes is refused before the callback runs, under ".txt" and ".dpl" alike, so the
    // count stays at 2.
    EXPECT_EQ(read_list_rows(at_limit + "\n", ".txt", 2, count), ListImport::TOO_LARGE);
    EXPECT_EQ(read_list_rows(at_limit + "\n", ".dpl", 2, count), ListImport::TOO_LARGE);
    EXPECT_EQ(rows, 2);
}

// A file whose text a zero byte ends before its end holds rows the import never sees: told apart,
// so that start-up can keep such a file as it is. Zero bytes alone at the end hold nothing.
TEST(ListFileImport, AZeroByteWithTextAfterItIsToldApart) {
    // In UTF-16 each ASCII character of this text is followed (little-endian) or preceded
    // (big-endian) by a zero byte, so every encoding of it has text after its first zero byte.
    const std::u16string list = u"收藏,http://127.0.0.1/f.flv\r\n第二,http://127.0.0.1/s.flv\r\n";
    struct Case {
        const char* what;
        TextValue bytes;
        ListImport result;
        Rows rows;
    };
    const Case cases[] = {
        {"UTF-16 with its mark", utf16_bytes(list, false, true), ListImport::ZERO_BYTE, {}},
        {"UTF-16 without a mark", utf16_bytes(list, false, false), ListImport::ZERO_BYTE, {}},
        {"big-endian UTF-16 with its mark", utf16_bytes(list, true, true), ListImport::ZERO_BYTE, {}},
        {"big-endian UTF-16 without a mark", utf16_bytes(list, true, false), ListImport::ZERO_BYTE, {}},
        {"a zero byte between rows", TextValue("a,b\r\n\0c,d\r\n", 11), ListImport::ZERO_BYTE, {{"a", "b"}}},
        {"a zero byte inside a row", TextValue("a,b\r\nc,\0d\r\n", 11), ListImport::ZERO_BYTE, {{"a", "b"}}},
        {"a zero byte first", TextValue("\0a,b\r\n", 6), ListImport::ZERO_BYTE, {}},
        {"a zero byte before the last line end", TextValue("a,b\0\n", 5), ListImport::ZERO_BYTE, {{"a", "b"}}},
        {"zero bytes alone at the end", TextValue("a,b\r\n\0\0\0", 8), ListImport::READ, {{"a", "b"}}},
        {"no zero byte", "a,b\r\n", ListImport::READ, {{"a", "b"}}},
        {"nothing", "", ListImport::READ, {}},
    };
    // The verdict must be the same whether the bytes are taken as ".txt", ".dpl" or no extension;
    // the rows are checked only as ".txt".
    for (const Case& c : cases) {
        EXPECT_EQ(result_of(c.bytes), c.result) << c.what;
        EXPECT_EQ(result_of(c.bytes, ".dpl"), c.result) << c.what;
        EXPECT_EQ(result_of(c.bytes, ""), c.result) << c.what;
        EXPECT_EQ(import_rows(c.bytes), c.rows) << c.what;
    }
    // An extension no import reads reads nothing, so nothing is left out.
    EXPECT_EQ(result_of(utf16_bytes(list, false, true), ".m3u"), ListImport::READ);
}

// Lists of random rows (Chinese and ASCII titles, stream addresses): in UTF-16 of either byte
// order, with or without a mark, never read whole; in code page 936 read whole, also with zero
// bytes after the text, and with a zero byte put anywhere before its last byte, never read
// whole while every row before that byte is read.
TEST(ListFileImport, RandomListsInUtf16OrWithAZeroByteAreNeverTakenAsReadWhole) {
    // A fixed seed makes the 400 rounds the same on every run.
    std::mt19937 random(32);
    // Both ends are included, since std::uniform_int_distribution draws from a closed range.
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 400; ++round) {
        std::u16string wide;
        TextValue narrow;
        const int rows = pick(1, 12);
        for (int row = 0; row < rows; ++row) {
            // Zero to six characters, so a title may be empty; a line that starts with the comma
            // still gives a row.
            for (int character = pick(0, 6); character > 0; --character) {
                if (pick(0, 1)) {
                    const int letter = pick('a', 'z');
                    wide += static_cast<char16_t>(letter);
                    narrow += static_cast<char>(letter);
                } else {
                    // Somewhere in U+4E00..U+9FA5 and in the code page's two-byte area: the two
                    // texts need not say the same, only have the same shape.
                    wide += static_cast<char16_t>(pick(0x4E00, 0x9FA5));
                    // Lead bytes 0xB0 to 0xF7 and second bytes 0xA1 to 0xFE: never zero, and no
                    // second byte is a CR, LF or comma, so lines end and fields split only where
                    // the address puts them.
                    narrow += static_cast<char>(pick(0xB0, 0xF7));
                    narrow += static_cast<char>(pick(0xA1, 0xFE));
                }
            }
            // Each row ends with one comma, a numbered address and CR LF, so every row is one line
            // of two fields and the count read must equal rows.
            const std::string address = ",http://127.0.0.1/live/" + std::to_string(pick(0, 99999)) + ".flv\r\n";
            wide.append(address.begin(), address.end());
            narrow += address;
        }
        // The two flags choose big-endian order and a byte-order mark, as in the named cases
        // above; either way the address's ASCII leaves zero bytes with text after them.
        const TextValue utf16 = utf16_bytes(wide, pick(0, 1) == 1, pick(0, 1) == 1);
        EXPECT_EQ(result_of(utf16), ListImport::ZERO_BYTE) << round;
        EXPECT_EQ(result_of(narrow), ListImport::READ) << round;
        EXPECT_EQ(import_rows(narrow).size(), static_cast<size_t>(rows)) << round;
        // One to nine zero bytes after the last CR LF leave nothing unread.
        EXPECT_EQ(result_of(narrow + TextValue(static_cast<size_t>(pick(1, 9)), '\0')), ListImport::READ) << round;
        // The hole falls on any byte but the last, the final LF, so a nonzero byte always follows
        // it; a row takes at least 30 bytes, so size - 2 never goes below zero.
        const size_t at = static_cast<size_t>(pick(0, static_cast<int>(narrow.size()) - 2));
        TextValue holed = narrow;
        holed[at] = '\0';
        EXPECT_EQ(result_of(holed), ListImport::ZERO_BYTE) << round << " at " << at;
        // The rows read from the holed text equal those of its bytes before the hole, wherever the
        // hole lands, even in the middle of a row.
        EXPECT_EQ(import_rows(holed), import_rows(narrow.substr(0, at))) << round << " at " << at;
    }
}

// With a count of n, only lines of exactly n fields give rows: the first two fields are title and
// address, and the nth is kept as extra in column n. A count of 0 reads as 2 and 99 as 5, so only
// "f,g,h,i,j" matches, with extra "j" in column 5; with a count of 2, extra_column stays 0.
TEST(ListFileImport, FieldCountIsHeldWithinTwoToFiveAndItsLastFieldKept) {
    const TextValue bytes = "a,b\r\nc,d,e\r\nf,g,h,i,j\r\n";
    EXPECT_EQ(rows_of(import_list_rows(bytes, ".txt", 0)), (Rows{{"a", "b"}}));
    std::vector<ImportedRow> three = import_list_rows(bytes, ".txt", 3);
    // Only "c,d,e" has exactly three fields.
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].row, (MediaListRow{"c", "d"}));
    EXPECT_EQ(three[0].extra_column, 3);
    EXPECT_EQ(three[0].extra, "e");
    std::vector<ImportedRow> five = import_list_rows(bytes, ".txt", 99);
    ASSERT_EQ(five.size(), 1u);
    EXPECT_EQ(five[0].row, (MediaListRow{"f", "g"}));
    EXPECT_EQ(five[0].extra_column, 5);
    EXPECT_EQ(five[0].extra, "j");
    EXPECT_EQ(import_list_rows(bytes, ".txt", 2)[0].extra_column, 0);
}

// Only exact ".txt", ".dpl" or no extension counts as a list file; letter case and trailing bytes
// disqualify it. As ".dpl", "a,b" is no record, so it gives no row even though it is read.
TEST(ListFileImport, OnlyLowerCaseTxtDplOrNoExtensionIsRead) {
    const TextValue bytes = "a,b\r\n";
    struct Case {
        TextValue extension;
        bool read;
    };
    const Case cases[] = {{".txt", true}, {"", true},      {".dpl", true},  {".TXT", false},
                          {".Txt", false}, {".DPL", false}, {".m3u", false}, {".txt\r\n", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(is_list_file_extension(c.extension), c.read) << c.extension;
        EXPECT_EQ(import_list_rows(bytes, c.extension, 2).empty(), !c.read || c.extension == ".dpl") << c.extension;
    }
}

// A file record adds a row only when its number differs from the previous file record's number:
// "2*file*z" repeats 2 and adds nothing, and the header lines give no rows.
TEST(ListFileImport, DplRecordsMakeRowsOnlyFromNewFileNumbers) {
    const TextValue dpl =
        "DAUMPLAYLIST\r\n"
        "topindex=0\r\n"
        "1*file*x\r\n"
        "1*title*T\r\n"
        "2*file*y\r\n"
        "2*file*z\r\n"
        "3*file*w\r\n";
    EXPECT_EQ(import_rows(dpl, ".dpl"), (Rows{{"T", "x"}, {"", "y"}, {"", "w"}}));
}

TEST(ListFileImport, DplTitlesApplyOnlyToTheRowTheirFileRecordAdded) {
    struct Case {
        const char* what;
        TextValue dpl;
        Rows rows;
    };
    const Case cases[] = {
        {"a title before any row", "1*title*T\r\n1*file*x\r\n", {{"", "x"}}},
        {"a repeated file record keeps the title's row", "1*file*x\r\n1*file*y\r\n1*title*T\r\n", {{"T", "x"}}},
        {"the title line's own number is not compared", "1*file*x\r\n9*title*T\r\n", {{"T", "x"}}},
        {"a file record with no path adds nothing and ends the row's titles",
         "1*file*x\r\n2*file*\r\n2*title*T\r\n", {{"", "x"}}},
        {"the last title wins", "1*file*x\r\n1*title*A\r\n1*title*B\r\n", {{"B", "x"}}},
        {"an empty title changes nothing", "1*file*x\r\n1*title*A\r\n1*title*\r\n", {{"A", "x"}}},
        {"other kinds and capitals are ignored", "1*FILE*x\r\n1*played*1\r\n2*file*y\r\n", {{"", "y"}}},
        {"the value runs from the last marker", "1*file*a*file*b\r\n", {{"", "b"}}},
        {"paths are taken as they stand", "1*file*C:\\a%20b.mp4\r\n", {{"", "C:\\a%20b.mp4"}}},
        {"an ASCII title keeps its escapes", "1*file*x\r\n1*title*a%20b\r\n", {{"a%20b", "x"}}},
        {"a UTF-8 title is decoded", "1*file*x\r\n1*title*\xE4\xB8\xAD%E6%96%87\r\n", {{"中文", "x"}}},
        {"spaces go from paths and titles", "1*file*D:\\a b.mp4\r\n1*title*t t\r\n", {{"tt", "D:\\ab.mp4"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(import_rows(c.dpl, ".dpl"), c.rows) << c.what;
}

// Gives one entry per line, and a trailing CR LF adds none. Spaces are removed; a line of two or
// more fields gives its first two, and any other line gives an empty entry.
TEST(MediaEditRows, EveryLineOfTwoOrMoreFieldsIsARow) {
    std::vector<Optional<MediaListRow>> lines =
        media_edit_rows("a , b\r\n\r\nno comma\r\nc,d,e\r\n,f\r\ng,\r\n");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], (MediaListRow{"a", "b"}));
    EXPECT_FALSE(lines[1]);
    EXPECT_FALSE(lines[2]);
    EXPECT_EQ(lines[3], (MediaListRow{"c", "d"}));  // an address with a comma is cut there
    EXPECT_EQ(lines[4], (MediaListRow{"", "f"}));
    EXPECT_FALSE(lines[5]);
    // An empty text, or one of ASCII and full-width spaces only, gives no entries at all.
    EXPECT_TRUE(media_edit_rows("").empty());
    EXPECT_TRUE(media_edit_rows("  　 ").empty());
}

// A row goes when its address occurs, ignoring letter case, anywhere in the rows kept so far,
// titles and the joins between rows included. An empty address goes once any row is kept, and the
// second byte of a two-byte character is never folded.
TEST(DuplicateRemoval, KeepsTheFirstRowOfEachAddressFoundAnywhereBefore) {
    struct Case {
        const char* what;
        Rows rows;
        Rows kept;
        int removed;
    };
    const Case cases[] = {
        {"an empty list", {}, {}, 0},
        {"letter case only", {{"a", "http://X/Y"}, {"b", "http://x/y"}}, {{"a", "http://X/Y"}}, 1},
        {"a prefix of an earlier address",
         {{"a", "http://x/long"}, {"b", "http://x/lo"}},
         {{"a", "http://x/long"}},
         1},
        {"inside an earlier title", {{"see http://t", "http://a"}, {"b", "http://t"}}, {{"see http://t", "http://a"}}, 1},
        {"a longer address after a shorter one stays",
         {{"a", "http://x/lo"}, {"b", "http://x/long"}},
         {{"a", "http://x/lo"}, {"b", "http://x/long"}},
         0},
        {"an empty address first stays", {{"e", ""}, {"a", "http://a"}}, {{"e", ""}, {"a", "http://a"}}, 0},
        {"an empty address later goes", {{"a", "http://a"}, {"e", ""}}, {{"a", "http://a"}}, 1},
        {"two empty addresses", {{"e", ""}, {"f", ""}}, {{"e", ""}}, 1},
        {"Chinese addresses", {{"一", "视频\\甲.mp4"}, {"二", "视频\\甲.MP4"}}, {{"一", "视频\\甲.mp4"}}, 1},
        {"all distinct", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}, 0},
        // The search walks the joined text by characters: a lead byte ending an address takes
        // the next row's CR as its second byte, so no match begins on that CR.
        {"a match only where a character begins",
         {{"t", "x\xB0"}, {"u", "y"}, {"v", "\r\nu"}, {"w", "\nU"}},
         {{"t", "x\xB0"}, {"u", "y"}, {"v", "\r\nu"}},
         1},
        {"an address across two rows", {{"a", "p"}, {"b", "q"}, {"c", "p\r\nb,,,Q"}}, {{"a", "p"}, {"b", "q"}}, 1},
        {"an address that ends inside a character", {{"a", "\xB0\xA1"}, {"b", "\xB0"}}, {{"a", "\xB0\xA1"}}, 1},
        {"a second byte is not folded", {{"a", "\xB0\x41"}, {"b", "\xB0\x61"}}, {{"a", "\xB0\x41"}, {"b", "\xB0\x61"}}, 0},
        // Rows come back whole, whatever their texts hold.
        {"line breaks and the join separator inside fields",
         {{"a", "b\n"}, {"c", "d"}, {"x,,,y", "\re"}},
         {{"a", "b\n"}, {"c", "d"}, {"x,,,y", "\re"}},
         0},
    };
    // removed counts the dropped rows; kept holds every other row unchanged and in its original
    // order.
    for (const Case& c : cases) {
        DuplicateSearch result = remove_duplicate_addresses(c.rows);
        EXPECT_EQ(result.kept, c.kept) << c.what;
        EXPECT_EQ(result.removed, c.removed) << c.what;
    }
}

}  // namespace
