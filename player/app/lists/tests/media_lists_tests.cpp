// The lists' handlers on a real main window with the stand-in engine: what each plays, logs,
// adds to the history and writes to its file; clearing, duplicate removal, dropped list files,
// a list file that survives a write failing half-way, and stored list files that start-up did
// not read whole left as they are.
#include <algorithm>

#include "player/app/lists/tests/media_lists_fixture.h"
#include "player/app/lists/tests/utf16_bytes.h"

namespace {

using namespace forms;
using ListsTest = MediaListsTest;

// Three rows shared by most cases. Selecting index 1 picks the middle row, so a handler that reads
// row 0, or the wrong row, shows up in the title and address checks.
const std::vector<MediaListRow> THREE_ROWS = {
    {"第一", "http://127.0.0.1/one.flv"},
    {"第二", "http://127.0.0.1/two.flv"},
    {"第三", "http://127.0.0.1/three.flv"},
};

// Each case fills one list, selects its middle row and plays it one way, by menu item or by double
// click. The expected log prefix, and whether the row joins the history, differ by list.
TEST_F(ListsTest, PlayingARowOpensItLogsItAndAddsItToTheHistoryUnlessItIsHistory) {
    struct Case {
        const char* what;
        gui::ObjectId list;
        std::function<void()> act;
        const char* prefix;
        bool adds_history;
    };
    const Case cases[] = {
        {"播放媒体", 超级列表框_列表, [this] { choose(菜单_播放媒体); }, "播放列表媒体：", true},
        {"double click on the play list", 超级列表框_列表,
         [this] { list(超级列表框_列表).on_double_click(0, 0, 0); }, "播放列表媒体：", true},
        {"播放收藏", 超级列表框_收藏, [this] { choose(菜单_播放收藏); }, "播放收藏媒体：", true},
        {"double click on the favourites", 超级列表框_收藏,
         [this] { list(超级列表框_收藏).on_double_click(0, 0, 0); }, "播放收藏媒体：", true},
        {"播放记录", 超级列表框_记录, [this] { choose(菜单_播放记录); }, "播放记录媒体：", false},
        {"double click on the history", 超级列表框_记录,
         [this] { list(超级列表框_记录).on_double_click(0, 0, 0); }, "播放记录媒体：", false},
    };
    for (const Case& c : cases) {
        // All three lists are emptied first, so the history starts empty and the history
        // expectation below holds whatever earlier cases played.
        for (gui::ObjectId id : {超级列表框_列表, 超级列表框_收藏, 超级列表框_记录}) list(id).clear();
        fill(c.list, THREE_ROWS);
        list(c.list).set_current(1);
        // The log and the engine journal are reset so the checks see only what this one action
        // produced.
        g_log_text.clear();
        StandIn_ClearJournal();
        c.act();
        EXPECT_EQ(g_current_title, "第二") << c.what;
        EXPECT_EQ(g_current_address, "http://127.0.0.1/two.flv") << c.what;
        // Exactly one open call is recorded, and it carries the selected row's address.
        EXPECT_EQ(journal_lines("APlayer_OpenA"), Lines{"APlayer_OpenA http://127.0.0.1/two.flv"}) << c.what;
        EXPECT_EQ(logged(), (Lines{c.prefix + TextValue("第二"), "媒体链接地址：http://127.0.0.1/two.flv"}))
            << c.what;
        // Playing from 超级列表框_列表 or 超级列表框_收藏 adds one row to an empty history, numbered 1.
        Lines history = c.adds_history ? Lines{"1 第二 http://127.0.0.1/two.flv"} : Lines{};
        // When the played list is 超级列表框_记录 itself, the history is still just the three rows filled
        // above: playing from it adds no fourth row.
        if (c.list == 超级列表框_记录) {
            history = {"1 第一 http://127.0.0.1/one.flv", "2 第二 http://127.0.0.1/two.flv",
                       "3 第三 http://127.0.0.1/three.flv"};
        }
        EXPECT_EQ(shown(超级列表框_记录), history) << c.what;
        // Playing adds to the history in memory only. The history file is written by 菜单_保存记录 and
        // by clearing, as later tests check.
        EXPECT_FALSE(file_exists_of(LIST_FILE_HISTORY)) << "the history stays in memory: " << c.what;
    }
}

// fill leaves no current row, so each menu item that acts on a selected row, and a double click on
// each list, finds nothing to act on.
TEST_F(ListsTest, ActionsOnTheSelectedRowDoNothingWithoutOne) {
    for (gui::ObjectId id : {超级列表框_列表, 超级列表框_收藏, 超级列表框_记录}) fill(id, THREE_ROWS);
    const gui::ObjectId items[] = {菜单_播放媒体, 菜单_播放收藏, 菜单_播放记录, 菜单_收藏媒体,
                                   菜单_收藏记录, 菜单_删除媒体, 菜单_取消收藏, 菜单_修改媒体};
    // 菜单_修改媒体 is among these items; the MediaEditWindow check below shows that no edit window
    // opened.
    for (gui::ObjectId item : items) choose(item);
    for (gui::ObjectId id : {超级列表框_列表, 超级列表框_收藏, 超级列表框_记录})
        list(id).on_double_click(0, 0, 0);
    // No log line, no engine call, no removed row and no written list file show that each handler
    // returned before doing anything.
    EXPECT_EQ(g_log_text, "");
    EXPECT_TRUE(engine_journal().empty());
    for (gui::ObjectId id : {超级列表框_列表, 超级列表框_收藏, 超级列表框_记录}) EXPECT_EQ(list(id).count(), 3);
    EXPECT_EQ(gui::find_window(MediaEditWindow), nullptr);
    for (ListFileType type : {LIST_FILE_PLAY_LIST, LIST_FILE_FAVOURITES, LIST_FILE_HISTORY})
        EXPECT_FALSE(file_exists_of(type));
}

TEST_F(ListsTest, PlayButtonTakesTheFirstRowWhateverIsSelected) {
    // With 超级列表框_列表 empty, the button does nothing at all.
    click(超级按钮_播放);
    EXPECT_EQ(g_log_text, "");
    EXPECT_TRUE(engine_journal().empty());

    fill(超级列表框_列表, THREE_ROWS);
    // Row 2 is selected, yet the button opens row 0 and logs it with its own prefix rather than
    // the play-list one.
    list(超级列表框_列表).set_current(2);
    click(超级按钮_播放);
    EXPECT_EQ(g_current_title, "第一");
    EXPECT_EQ(journal_lines("APlayer_OpenA"), Lines{"APlayer_OpenA http://127.0.0.1/one.flv"});
    EXPECT_EQ(logged(), (Lines{"自动打开媒体：第一", "媒体链接地址：http://127.0.0.1/one.flv"}));
    // Like playing a selected row, the button adds the row it played to the history.
    EXPECT_EQ(shown(超级列表框_记录), Lines{"1 第一 http://127.0.0.1/one.flv"});
}

TEST_F(ListsTest, FavouritingAppendsTheRowAndRewritesTheFavouritesFile) {
    // One favourite exists beforehand, so the check shows that new rows are appended after it and
    // numbered on from 2.
    fill(超级列表框_收藏, {{"旧", "http://old"}});
    fill(超级列表框_列表, THREE_ROWS);
    fill(超级列表框_记录, {{"记录一", "D:\\视频\\a.mp4"}});
    list(超级列表框_列表).set_current(2);
    choose(菜单_收藏媒体);
    list(超级列表框_记录).set_current(0);
    // 菜单_收藏记录 takes its row from 超级列表框_记录. That row's address is a local path with backslashes and
    // is stored as it stands.
    choose(菜单_收藏记录);
    EXPECT_EQ(shown(超级列表框_收藏), (Lines{"1 旧 http://old", "2 第三 http://127.0.0.1/three.flv",
                                             "3 记录一 D:\\视频\\a.mp4"}));
    // Each favourite rewrites the whole favourites file: title, comma, address, then CRLF, one
    // line per row in list order.
    EXPECT_EQ(file_of(LIST_FILE_FAVOURITES), "旧,http://old\r\n第三,http://127.0.0.1/three.flv\r\n记录一,D:\\视频\\a.mp4\r\n");
    EXPECT_EQ(logged(), (Lines{"收藏列表媒体：第三", "媒体链接地址：http://127.0.0.1/three.flv", "收藏记录媒体：记录一",
                               "媒体链接地址：D:\\视频\\a.mp4"}));
    // Favouriting makes no engine call.
    EXPECT_TRUE(engine_journal().empty());
}

TEST_F(ListsTest, DeletingARowRenumbersTheRestAndRewritesItsFile) {
    struct Case {
        gui::ObjectId list;
        gui::ObjectId item;
        ListFileType file;
        const char* prefix;
    };
    const Case cases[] = {
        {超级列表框_列表, 菜单_删除媒体, LIST_FILE_PLAY_LIST, "删除列表媒体："},
        {超级列表框_收藏, 菜单_取消收藏, LIST_FILE_FAVOURITES, "删除收藏媒体："},
    };
    // In both cases row 0 is removed; the rows after it move up and are numbered again from 1, and
    // the file is written with the two that remain.
    for (const Case& c : cases) {
        g_log_text.clear();
        fill(c.list, THREE_ROWS);
        list(c.list).set_current(0);
        choose(c.item);
        EXPECT_EQ(shown(c.list), (Lines{"1 第二 http://127.0.0.1/two.flv", "2 第三 http://127.0.0.1/three.flv"}));
        EXPECT_EQ(file_of(c.file), "第二,http://127.0.0.1/two.flv\r\n第三,http://127.0.0.1/three.flv\r\n");
        // The log names the removed row's title and its address.
        EXPECT_EQ(logged(), (Lines{c.prefix + TextValue("第一"), "媒体链接地址：http://127.0.0.1/one.flv"}));
    }
}

TEST_F(ListsTest, ClearingAsksFirstAndOnlyYesEmptiesTheListAndItsFile) {
    struct Case {
        gui::ObjectId list;
        gui::ObjectId item;
        ListFileType file;
        const char* question;
        const char* logged;
    };
    const Case cases[] = {
        {超级列表框_列表, 菜单_清空列表, LIST_FILE_PLAY_LIST, "即将清空播放列表，是否继续？", "清空列表媒体：3 条"},
        {超级列表框_收藏, 菜单_清空收藏, LIST_FILE_FAVOURITES, "即将清空收藏列表，是否继续？", "清空收藏媒体：3 条"},
        {超级列表框_记录, 菜单_清空记录, LIST_FILE_HISTORY, "即将清空历史记录，是否继续？", "清空历史记录：3 条"},
    };
    for (const Case& c : cases) {
        list(c.list).clear();
        choose(c.item);  // an empty list asks nothing
        EXPECT_TRUE(lists_shell.boxes.empty());

        fill(c.list, THREE_ROWS);
        // The file gets bytes unlike the list's rows, so a rewrite under IDNO would show as a
        // change.
        write_bytes(list_file_path(c.file), "kept,http://kept\r\n");
        // The shell's answer decides the question box. IDNO must leave the rows, the file and the
        // log untouched.
        lists_shell.answer = IDNO;
        choose(c.item);
        EXPECT_EQ(list(c.list).count(), 3);
        EXPECT_EQ(file_of(c.file), "kept,http://kept\r\n");
        EXPECT_EQ(g_log_text, "");

        // IDYES empties the list and writes its file as 0 bytes, the history file included. The
        // log counts the 3 rows removed.
        lists_shell.answer = IDYES;
        choose(c.item);
        EXPECT_EQ(list(c.list).count(), 0);
        EXPECT_EQ(file_of(c.file), "");
        EXPECT_EQ(logged(), Lines{c.logged});

        // Two boxes were shown, one per attempt on a full list, and the empty-list attempt showed
        // none. Both boxes carry the same question, have no owner window and offer Yes/No buttons,
        // and each came with one beep.
        ASSERT_EQ(lists_shell.boxes.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(lists_shell.boxes[i].text, c.question);
            EXPECT_EQ(lists_shell.boxes[i].caption, "信息：");
            EXPECT_EQ(lists_shell.owners[i], nullptr);
            EXPECT_EQ(lists_shell.types[i] & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
        }
        EXPECT_EQ(lists_shell.beeps, 2);
        // A fresh shell is put in place so the next case counts boxes and beeps from zero.
        lists_shell = ListsShell();
        gui::set_shell(&lists_shell);
        g_log_text.clear();
    }
}

TEST_F(ListsTest, DuplicateRemovalTextShowsTheCountAndSecondsToTwoDecimals) {
    struct Case {
        int removed;
        DWORD milliseconds;
        const char* seconds;
    };
    // Milliseconds become seconds rounded half up to two places, with trailing zeros and a bare
    // point dropped. 5 ms is 0.005 s, giving "0.01"; 4 ms gives 0.00, shown as "0"; 1500 gives
    // 1.50, shown as "1.5"; 12345 rounds up to "12.35"; 1234564 rounds down to "1234.56".
    const Case cases[] = {{0, 0, "0"},        {2, 4, "0"},         {2, 5, "0.01"},     {1, 50, "0.05"},
                          {1, 1500, "1.5"},   {3, 12345, "12.35"}, {7, 1234564, "1234.56"}};
    for (const Case& c : cases) {
        // The count and the seconds sit between runs of spaces exactly as written here, and the
        // text is built the same way for a count of zero.
        EXPECT_EQ(duplicate_removal_text(c.removed, c.milliseconds),
                  "检测并删除重复数据   " + std::to_string(c.removed) + "   条     耗时：" + c.seconds + "   秒");
    }
}

TEST_F(ListsTest, DuplicateRemovalKeepsFirstRowsShowsItsBoxAndRewritesTheFile) {
    struct Case {
        gui::ObjectId list;
        gui::ObjectId item;
        ListFileType file;
        const char* prefix;
    };
    const Case cases[] = {
        {超级列表框_列表, 菜单_重复检测, LIST_FILE_PLAY_LIST, "删除重复媒体：播放列表 "},
        {超级列表框_收藏, 菜单_删除重复, LIST_FILE_FAVOURITES, "删除重复媒体：收藏列表 "},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh shell so box and beep counts start from zero.
        lists_shell = ListsShell();
        gui::set_shell(&lists_shell);
        g_log_text.clear();
        list(c.list).clear();
        fill(c.list, {{"空", ""},
                      {"长", "http://x/long"},
                      {"大写", "HTTP://X/LONG"},
                      {"前缀", "http://x/lo"},
                      {"另一个", "http://y"},
                      {"空二", ""}});
        choose(c.item);
        // Of six rows, three stay, each being the first of its kind. "大写" differs from "长" only in
        // case, "前缀" is the start of "长"'s address, and "空二" repeats the empty address of "空";
        // each of these is dropped as a repeat of an earlier row.
        EXPECT_EQ(shown(c.list), (Lines{"1 空 ", "2 长 http://x/long", "3 另一个 http://y"}));
        EXPECT_EQ(file_of(c.file), "空,\r\n长,http://x/long\r\n另一个,http://y\r\n");
        // The log counts the rows removed, here 3 of 6.
        EXPECT_EQ(logged(), Lines{c.prefix + TextValue("3 条")});
        ASSERT_EQ(lists_shell.boxes.size(), 1u);
        const std::string& text = lists_shell.boxes[0].text;
        const std::string head = "检测并删除重复数据   3   条     耗时：";
        // Only the head and tail of the box text are checked, because the seconds depend on how
        // long the removal took.
        EXPECT_EQ(text.substr(0, head.size()), head);
        EXPECT_EQ(text.substr(text.size() - 5), "   秒");
        EXPECT_EQ(lists_shell.boxes[0].caption, "信息：");
        // Unlike the clearing question, this box is owned by the main window.
        EXPECT_EQ(lists_shell.owners[0], window->hwnd());
        EXPECT_EQ(lists_shell.beeps, 1);

        // An empty list still shows its box, with the count 0.
        list(c.list).clear();
        g_log_text.clear();
        // Removing repeats from an empty list still runs in full: a box with the count 0, a log
        // line, and the file written empty.
        choose(c.item);
        ASSERT_EQ(lists_shell.boxes.size(), 2u);
        const std::string none = "检测并删除重复数据   0   条     耗时：";
        EXPECT_EQ(lists_shell.boxes[1].text.substr(0, none.size()), none);
        EXPECT_EQ(logged(), Lines{c.prefix + TextValue("0 条")});
        EXPECT_EQ(file_of(c.file), "");
    }
}

TEST_F(ListsTest, SavingTheHistoryWritesItsFile) {
    // With the history empty, saving writes no file and logs nothing.
    choose(菜单_保存记录);
    EXPECT_FALSE(file_exists_of(LIST_FILE_HISTORY));
    EXPECT_EQ(g_log_text, "");
    fill(超级列表框_记录, THREE_ROWS);
    choose(菜单_保存记录);
    // A full history is written in the same format as the other list files.
    EXPECT_EQ(file_of(LIST_FILE_HISTORY), list_file_text(THREE_ROWS));
    EXPECT_EQ(logged(), Lines{"保存记录媒体：3 条"});
}

TEST_F(ListsTest, SavedListsReadBackWithoutSpacesAndRowsHoldingCommas) {
    const std::vector<MediaListRow> rows = {
        {"湖南 卫视", "http://live.example.com/hunan/index.m3u8"},
        {"带,逗号", "http://comma"},
        {"", "D:\\我的 视频\\甲.mp4"},
        {"全角　空格", "http://x/　y"},
    };
    fill(超级列表框_收藏, rows);
    ASSERT_TRUE(save_list_file(list(超级列表框_收藏), LIST_FILE_FAVOURITES));
    list(超级列表框_收藏).clear();
    import_list_file(list_file_path(LIST_FILE_FAVOURITES), 2, list(超级列表框_收藏));
    // Reading back drops every space, ASCII or full-width, from both title and address. The row
    // whose title held a comma is lost, since its line then splits into three fields. The empty
    // title stays empty, and the row numbers close up.
    EXPECT_EQ(shown(超级列表框_收藏), (Lines{"1 湖南卫视 http://live.example.com/hunan/index.m3u8",
                                             "2  D:\\我的视频\\甲.mp4", "3 全角空格 http://x/y"}));
}

TEST_F(ListsTest, ADroppedListFileAppendsItsRowsAndTheListFileIsRewritten) {
    // One row is in the list before any drop, so each drop must append after it.
    fill(超级列表框_列表, {{"原有", "http://before"}});
    // In the ".txt" file, "乙" has a second comma in its address and is skipped, while the row with
    // an empty title is kept.
    std::string txt = temporary_file("播放列表.txt", "甲,http://a\r\n乙,http://b,c\r\n,http://c\r\n");
    // A file name with no extension is read as a list file too.
    std::string bare = temporary_file("播放列表", "丙,http://d\r\n");
    // An upper-case ".TXT" extension adds nothing, as the expected rows show.
    std::string capitals = temporary_file("播放列表2.TXT", "丁,http://e\r\n");
    // The .dpl lines are number*field*value. A title attaches to the entry with the same number;
    // only the first file of entry 2 is used; entries without a title get an empty one.
    std::string dpl = temporary_file("播放列表.dpl", "1*file*x\r\n1*title*T\r\n2*file*y\r\n2*file*z\r\n3*file*w\r\n");
    // Its text ends at the zero byte, without a box: the dropped file is never written.
    std::string zero = temporary_file("零.txt", "戊,http://f\r\n" + std::string(1, '\0') + "己,http://g\r\n");
    struct Case {
        std::string dropped;
        Lines added;
    };
    // A drop that names several paths separated by CRLF adds nothing.
    const Case cases[] = {
        {txt, {"2 甲 http://a", "3  http://c"}},
        {bare, {"4 丙 http://d"}},
        {capitals, {}},
        {txt + "\r\n" + bare + "\r\n", {}},  // several files at once name no file
        {dpl, {"5 T x", "6  y", "7  w"}},
        {zero, {"8 戊 http://f"}},
    };
    auto& drop = part<gui::DropTarget>(拖放对象_列表);
    Lines expected = {"1 原有 http://before"};
    for (const Case& c : cases) {
        // The list file is deleted before each drop, so the check below shows that every drop
        // writes the whole file, even one that adds no rows.
        DeleteFileA(list_file_path(LIST_FILE_PLAY_LIST).c_str());
        drop.drop(c.dropped);
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(shown(超级列表框_列表), expected) << c.dropped;
        // The file always matches the list as shown, not just the dropped rows.
        EXPECT_EQ(file_of(LIST_FILE_PLAY_LIST), list_file_text(list_rows(list(超级列表框_列表)))) << c.dropped;
    }
    EXPECT_TRUE(file_exists_of(LIST_FILE_PLAY_LIST));
    // None of these drops, not even the file with a zero byte, shows a box.
    EXPECT_TRUE(lists_shell.boxes.empty());
    for (const std::string& path : {txt, bare, capitals, dpl, zero}) DeleteFileA(path.c_str());
}

TEST_F(ListsTest, ListFilesWithLfOrCrLineEndsImportAndSurviveTheNextSave) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Whatever line ends a file was read with, the rewrite puts CRLF after every row. A blank
    // line, as in "mixed", gives no row, and the last line needs no line end.
    const Case cases[] = {
        {"LF", "第一,http://127.0.0.1/one.flv\n第二,http://127.0.0.1/two.flv\n"},
        {"CR", "第一,http://127.0.0.1/one.flv\r第二,http://127.0.0.1/two.flv"},
        {"mixed", "第一,http://127.0.0.1/one.flv\r\n\n第二,http://127.0.0.1/two.flv\r"},
    };
    for (const Case& c : cases) {
        // Edited by hand, read at start-up; the next favourite rewrites the file whole.
        list(超级列表框_收藏).clear();
        list(超级列表框_列表).clear();
        write_bytes(list_file_path(LIST_FILE_FAVOURITES), c.bytes);
        // The two rows read from the hand-edited bytes are in 超级列表框_收藏 before one favourite is
        // added, so the rewritten file holds them plus the new third row.
        import_list_file(list_file_path(LIST_FILE_FAVOURITES), 2, list(超级列表框_收藏));
        fill(超级列表框_列表, {{"第三", "http://127.0.0.1/three.flv"}});
        list(超级列表框_列表).set_current(0);
        choose(菜单_收藏媒体);
        EXPECT_EQ(file_of(LIST_FILE_FAVOURITES), list_file_text(THREE_ROWS)) << c.what;
    }
}

TEST_F(ListsTest, AListFileAboveTheLimitIsRefusedWithABoxAndTheListKept) {
    fill(超级列表框_列表, {{"原有", "http://before"}});
    const std::string row = "甲,http://a\r\n";
    // at_limit is newlines followed by one row, LIST_FILE_SIZE_LIMIT bytes in all. The
    // newline-only lines give no rows, so the file yields one row.
    std::string at_limit(LIST_FILE_SIZE_LIMIT - row.size(), '\n');
    at_limit += row;
    std::string txt = temporary_file("大列表.txt", at_limit);
    // bare is one byte over the limit and has no extension.
    std::string bare = temporary_file("大视频", at_limit + "x");
    auto& drop = part<gui::DropTarget>(拖放对象_列表);

    // A file of exactly the limit is accepted.
    drop.drop(txt);
    EXPECT_EQ(shown(超级列表框_列表), (Lines{"1 原有 http://before", "2 甲 http://a"}));
    EXPECT_TRUE(lists_shell.boxes.empty());

    // One more byte takes txt over the limit as well. Each over-size file is refused with a box
    // naming its path; the list keeps its two rows and the list file its earlier text.
    write_bytes(txt, at_limit + "\n");
    for (const std::string& path : {txt, bare}) {
        lists_shell.boxes.clear();
        drop.drop(path);
        EXPECT_EQ(list(超级列表框_列表).count(), 2) << path;
        ASSERT_EQ(lists_shell.boxes.size(), 1u) << path;
        EXPECT_EQ(lists_shell.boxes[0].text, LIST_FILE_TOO_LARGE_TEXT + path);
        EXPECT_EQ(lists_shell.boxes[0].text, "列表文件超过 16 MB，未导入：" + path);
        EXPECT_EQ(lists_shell.boxes[0].caption, "信息：");
        EXPECT_EQ(file_of(LIST_FILE_PLAY_LIST), "原有,http://before\r\n甲,http://a\r\n") << path;
    }
    for (const std::string& path : {txt, bare}) DeleteFileA(path.c_str());
}

TEST_F(ListsTest, AStoredListFileStartUpDidNotReadWholeIsNeverRewrittenThatRun) {
    const std::string row = "甲,http://a\r\n";
    // As in the test above, at_limit is exactly LIST_FILE_SIZE_LIMIT bytes and holds one row.
    std::string at_limit(LIST_FILE_SIZE_LIMIT - row.size(), '\n');
    at_limit += row;
    const std::string dropped = temporary_file("新列表.txt", "丙,http://c\r\n丁,http://d\r\n");
    // Selecting row 0 first gives the actions that need a selected row something to act on.
    auto select_and_choose = [this](gui::ObjectId view, gui::ObjectId item) {
        list(view).set_current(0);
        choose(item);
    };
    // Every action that saves the list, each with a row to act on where it needs one.
    const std::function<void()> play_list_saves = [&] {
        // The drop, the deletion, the repeat removal and the clearing each save the play list.
        part<gui::DropTarget>(拖放对象_列表).drop(dropped);
        select_and_choose(超级列表框_列表, 菜单_删除媒体);
        choose(菜单_重复检测);
        choose(菜单_清空列表);
    };
    const std::function<void()> favourites_saves = [&] {
        // Each of these saves the favourites; the favouriting items take their rows from 超级列表框_列表
        // and 超级列表框_记录, which are filled below.
        select_and_choose(超级列表框_列表, 菜单_收藏媒体);
        select_and_choose(超级列表框_记录, 菜单_收藏记录);
        select_and_choose(超级列表框_收藏, 菜单_取消收藏);
        choose(菜单_删除重复);
        choose(菜单_清空收藏);
    };
    const std::function<void()> history_saves = [&] {
        // The play button adds a row to the history without saving it; 菜单_保存记录 and 菜单_清空记录 then
        // run.
        click(超级按钮_播放);
        choose(菜单_保存记录);
        choose(菜单_清空记录);
    };
    const std::u16string favourites = u"收藏一,http://127.0.0.1/f1.flv\r\n收藏二,http://127.0.0.1/f2.flv\r\n";
    const std::string two_rows = "甲,http://127.0.0.1/a.flv\r\n乙,http://127.0.0.1/b.flv\r\n";
    struct Case {
        const char* what;
        ListFileType file;
        gui::ObjectId view;
        std::string bytes;
        bool held_open;   // by another program while start-up reads it
        const char* box;  // nullptr: read whole, so saved as ever
        int rows;         // read at start-up
        // Held by reference: the three lambdas above live as long as the cases array.
        const std::function<void()>& saves;
    };
    // At the limit, one row is read. With a zero byte between rows, only the row before the zero
    // is read. Zero bytes only at the end give no box and both rows. Every other box leaves the
    // list empty.
    const Case cases[] = {
        {"play list grown past the limit", LIST_FILE_PLAY_LIST, 超级列表框_列表, at_limit + "乙,http://b\r\n", false,
         LIST_FILE_TOO_LARGE_TEXT, 0, play_list_saves},
        {"favourites held open", LIST_FILE_FAVOURITES, 超级列表框_收藏, "收藏,http://f\r\n", true,
         LIST_FILE_UNREADABLE_TEXT, 0, favourites_saves},
        {"history of commas past the limit", LIST_FILE_HISTORY, 超级列表框_记录,
         std::string(LIST_FILE_SIZE_LIMIT + 1, ','), false, LIST_FILE_TOO_LARGE_TEXT, 0, history_saves},
        {"play list at the limit", LIST_FILE_PLAY_LIST, 超级列表框_列表, at_limit, false, nullptr, 1, play_list_saves},
        // Saved by another editor as UTF-16: the first zero byte ends the text at once.
        {"favourites in UTF-16 with its mark", LIST_FILE_FAVOURITES, 超级列表框_收藏,
         utf16_bytes(favourites, false, true), false, LIST_FILE_ZERO_BYTE_TEXT, 0, favourites_saves},
        {"history in UTF-16 without a mark", LIST_FILE_HISTORY, 超级列表框_记录, utf16_bytes(favourites, false, false),
         false, LIST_FILE_ZERO_BYTE_TEXT, 0, history_saves},
        {"favourites in big-endian UTF-16", LIST_FILE_FAVOURITES, 超级列表框_收藏, utf16_bytes(favourites, true, true),
         false, LIST_FILE_ZERO_BYTE_TEXT, 0, favourites_saves},
        {"play list with a zero byte between its rows", LIST_FILE_PLAY_LIST, 超级列表框_列表,
         "丙,http://127.0.0.1/c.flv\r\n" + std::string(1, '\0') + two_rows, false, LIST_FILE_ZERO_BYTE_TEXT, 1,
         play_list_saves},
        {"favourites ending in zero bytes", LIST_FILE_FAVOURITES, 超级列表框_收藏, two_rows + std::string(16, '\0'),
         false, nullptr, 2, favourites_saves},
    };
    for (const Case& c : cases) {
        // start_over begins each case afresh; the box count below is checked as exactly 1 per
        // case.
        start_over();
        const std::string path = list_file_path(c.file);
        write_bytes(path, c.bytes);
        // Opened with no sharing, so start-up's read cannot open the file while this handle is
        // held.
        HANDLE held = c.held_open ? CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                                  : INVALID_HANDLE_VALUE;
        load_list_files();
        // The handle closes right after start-up, so later saves could reach the file; whether
        // they do is left to the program.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(list(c.view).count(), c.rows) << c.what;
        if (c.box) {
            ASSERT_EQ(lists_shell.boxes.size(), 1u) << c.what;
            // The box joins the case's text, the path, CRLF and LIST_FILE_KEPT_TEXT.
            EXPECT_EQ(lists_shell.boxes[0].text, c.box + path + "\r\n" + LIST_FILE_KEPT_TEXT) << c.what;
            EXPECT_EQ(lists_shell.boxes[0].text,
                      c.box + path + "\r\n该文件保持原样，本次运行中对此列表的改动不会保存。") << c.what;
            EXPECT_EQ(lists_shell.boxes[0].caption, "信息：") << c.what;
        } else {
            EXPECT_TRUE(lists_shell.boxes.empty()) << c.what;
        }

        // The other two lists are filled so their saves write real rows.
        for (const StoredList& stored : STORED_LISTS) {
            if (stored.file != c.file) fill(stored.view, THREE_ROWS);
        }
        g_log_text.clear();
        c.saves();
        const Lines log = logged();
        // A file none of which could be read says so; one read in part, that it was not read whole.
        const char* skip_log = c.box == LIST_FILE_UNREADABLE_TEXT ? LIST_FILE_UNREADABLE_LOG : LIST_FILE_KEPT_LOG;
        const auto skips = std::count(log.begin(), log.end(), skip_log + path);
        const auto other_skips = std::count(log.begin(), log.end(),
                                            (skip_log == LIST_FILE_KEPT_LOG ? LIST_FILE_UNREADABLE_LOG : LIST_FILE_KEPT_LOG) + path);
        EXPECT_EQ(other_skips, 0) << c.what;
        const std::string after = file_of(c.file);
        if (c.box) {
            // With ==, a failure prints only the size given after <<, not the file's bytes.
            EXPECT_TRUE(after == c.bytes) << c.what << ": rewritten, " << after.size() << " bytes";
            EXPECT_EQ(skips, 1) << c.what;
            EXPECT_EQ(LIST_FILE_KEPT_LOG + path, "列表文件未完整读入，本次不保存：" + path);
        } else {
            // A file that was read whole is saved as ever and ends up holding the list as it now
            // stands.
            EXPECT_TRUE(after == list_file_text(list_rows(list(c.view)))) << c.what << ": not rewritten";
            EXPECT_EQ(skips, 0) << c.what;
        }
        // The other lists are saved as ever.
        for (const StoredList& stored : STORED_LISTS) {
            if (stored.file == c.file) continue;
            // The other lists' files still save normally.
            EXPECT_TRUE(save_list_file(list(stored.view), stored.file)) << c.what;
        }
    }
    DeleteFileA(dropped.c_str());
}

// A stored list file that is there but cannot be opened at start-up is not taken as absent: its
// box says it could not be read and is kept, and every save of its list leaves it as it was, even
// once the file could be opened again; the first save logs that the list cannot be read and is
// not saved, the later ones nothing. The other lists are saved as ever.
TEST_F(ListsTest, AStoredListFileThatCannotBeOpenedIsNeverReplacedThatRun) {
    using Hold = std::function<std::function<void()>(const std::string& path)>;  // gives the release
    // These bytes are written before each hold, so any replacement of the file shows.
    const std::string bytes = "旧的,http://127.0.0.1/old.flv\r\n旧的二,http://127.0.0.1/old2.flv\r\n";
    // held_by makes a Hold that writes the bytes and keeps the file open with the given access and
    // sharing; its release closes the handle.
    const auto held_by = [&bytes](DWORD access, DWORD share) -> Hold {
        return [&bytes, access, share](const std::string& path) -> std::function<void()> {
            write_bytes(path, bytes);
            HANDLE held = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(held, INVALID_HANDLE_VALUE) << path;
            return [held] { CloseHandle(held); };
        };
    };
    // folder puts a directory where the list file would be; there is nothing to release.
    const Hold folder = [](const std::string& path) -> std::function<void()> {
        EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
        return [] {};
    };
    const std::string dropped = temporary_file("新列表.txt", "丙,http://c\r\n");
    struct Case {
        const char* what;
        ListFileType file;
        gui::ObjectId view;
        Hold hold;
        bool folder;
        std::function<void()> saves;
    };
    // Sharing only with writers still shuts out an open for reading, so start-up cannot read the
    // favourites either.
    const Case cases[] = {
        {"play list held open without sharing", LIST_FILE_PLAY_LIST, 超级列表框_列表, held_by(GENERIC_READ, 0), false,
         [&] {
             part<gui::DropTarget>(拖放对象_列表).drop(dropped);
             list(超级列表框_列表).set_current(0);
             choose(菜单_删除媒体);
             choose(菜单_重复检测);
             choose(菜单_清空列表);
         }},
        {"favourites written by a program that shares them only with writers", LIST_FILE_FAVOURITES,
         超级列表框_收藏, held_by(GENERIC_WRITE, FILE_SHARE_WRITE), false,
         [&] {
             // Row 1 of 超级列表框_列表 is favourited twice and then repeats are removed: three saves of
             // the favourites.
             list(超级列表框_列表).set_current(1);
             choose(菜单_收藏媒体);
             choose(菜单_收藏媒体);
             choose(菜单_删除重复);
         }},
        {"history: a folder of that name", LIST_FILE_HISTORY, 超级列表框_记录, folder, true,
         [&] {
             // The play button adds a row to the history, which is then saved and cleared.
             click(超级按钮_播放);
             choose(菜单_保存记录);
             choose(菜单_清空记录);
         }},
    };
    for (const Case& c : cases) {
        start_over();
        const std::string path = list_file_path(c.file);
        // The hold is made before load_list_files so that start-up meets it.
        const std::function<void()> release = c.hold(path);
        load_list_files();
        release();  // from here on only the run's own rule keeps the file
        // Start-up reads no rows and shows one box saying the file could not be read and is kept.
        EXPECT_EQ(list(c.view).count(), 0) << c.what;
        ASSERT_EQ(lists_shell.boxes.size(), 1u) << c.what;
        EXPECT_EQ(lists_shell.boxes[0].text, LIST_FILE_UNREADABLE_TEXT + path + "\r\n" + LIST_FILE_KEPT_TEXT) << c.what;

        for (const StoredList& stored : STORED_LISTS) {
            if (stored.file != c.file) fill(stored.view, THREE_ROWS);
        }
        g_log_text.clear();
        c.saves();
        const Lines log = logged();
        // Across all the saves, exactly one line says the list could not be read. No line says it
        // was read in part or could not be written.
        EXPECT_EQ(std::count(log.begin(), log.end(), LIST_FILE_UNREADABLE_LOG + path), 1) << c.what;
        EXPECT_EQ(LIST_FILE_UNREADABLE_LOG + path, "列表文件无法读取，未保存：" + path);
        for (const char* other : {LIST_FILE_KEPT_LOG, LIST_FILE_NOT_SAVED_LOG}) {
            EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                    [other](const std::string& line) { return line.rfind(other, 0) == 0; }),
                      0)
                << c.what << ": " << other;
        }
        // The skipped saves leave no extra files behind.
        EXPECT_EQ(temporary_files_left(), Lines{}) << c.what;
        if (c.folder) {
            // The path is still a folder with attributes exactly FILE_ATTRIBUTE_DIRECTORY.
            // Removing it succeeds only while it is empty, so nothing was written into it.
            EXPECT_EQ(GetFileAttributesA(path.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY)) << c.what;
            EXPECT_TRUE(RemoveDirectoryA(path.c_str())) << c.what << ": the folder is no longer empty";
        } else {
            EXPECT_TRUE(file_of(c.file) == bytes) << c.what << ": replaced by " << file_of(c.file).size() << " bytes";
        }
        for (const StoredList& stored : STORED_LISTS) {
            if (stored.file == c.file) continue;
            // The other two lists save, and their files match their rows.
            EXPECT_TRUE(save_list_file(list(stored.view), stored.file)) << c.what;
            EXPECT_EQ(file_of(stored.file), list_file_text(list_rows(list(stored.view)))) << c.what;
        }
    }
    DeleteFileA(dropped.c_str());
}

TEST_F(ListsTest, AWriteFailingHalfWayLeavesThePreviousFileWhole) {
    // The list file holds one row before the save.
    const std::string before = "第一,http://127.0.0.1/one.flv\r\n";
    write_bytes(list_file_path(LIST_FILE_PLAY_LIST), before);
    fill(超级列表框_列表, THREE_ROWS);
    int writes = 0;
    // g_list_file_writer takes over writing the file's bytes; this one writes half of them and
    // reports failure.
    g_list_file_writer = [&writes](HANDLE file, const TextValue& bytes) {
        ++writes;
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size() / 2), &written, nullptr);
        return false;  // the disk filled up half-way
    };
    // The save reports failure after a single write attempt, and the list file keeps its earlier
    // bytes.
    EXPECT_FALSE(save_list_file(list(超级列表框_列表), LIST_FILE_PLAY_LIST));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(file_of(LIST_FILE_PLAY_LIST), before);
    // Nothing is left behind in the folder but the list file.
    EXPECT_EQ(temporary_files_left(), Lines{});

    // An empty writer puts back the normal write, and the same save then writes all three rows.
    g_list_file_writer = {};
    EXPECT_TRUE(save_list_file(list(超级列表框_列表), LIST_FILE_PLAY_LIST));
    EXPECT_EQ(file_of(LIST_FILE_PLAY_LIST), list_file_text(THREE_ROWS));
}

// A list file the program cannot write (read-only, or held open by another program) fails every
// save: the log names it once for each list, however many saves fail, the rows stay in the list,
// and the first save that works writes them all. A later failure is news again.
TEST_F(ListsTest, SavesThatFailAreLoggedOncePerListAndTheRowsWaitForTheNextSave) {
    struct Case {
        const char* what;
        std::function<std::function<void()>(const std::string& path)> lock;  // gives the unlock
    };
    const Case cases[] = {
        {"read-only",
         [](const std::string& path) -> std::function<void()> {
             // A read-only file refuses writes; the unlock restores normal attributes.
             SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
             return [path] { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL); };
         }},
        {"held open without sharing",
         [](const std::string& path) -> std::function<void()> {
             // While the file is held with no sharing, the save cannot open it; closing the handle
             // unlocks it.
             HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             EXPECT_NE(held, INVALID_HANDLE_VALUE) << path;
             return [held] { CloseHandle(held); };
         }},
    };
    const std::string before = "旧的,http://127.0.0.1/old.flv\r\n";
    const ListFileType locked[] = {LIST_FILE_PLAY_LIST, LIST_FILE_FAVOURITES};
    for (const Case& c : cases) {
        // Every list is emptied and the files are removed before start-up reads, so no list starts
        // out barred from saving and each failure below comes from the lock alone.
        for (const StoredList& stored : STORED_LISTS) list(stored.view).clear();
        remove_list_files();
        load_list_files();
        fill(超级列表框_列表, THREE_ROWS);
        fill(超级列表框_记录, THREE_ROWS);
        std::vector<std::function<void()>> unlocks;
        for (ListFileType type : locked) {
            // Both locked files start with one old row, which the checks later expect to find
            // unchanged.
            write_bytes(list_file_path(type), before);
            unlocks.push_back(c.lock(list_file_path(type)));
        }
        g_log_text.clear();
        // Three favourites fail three times, and the two deletions below fail the play list twice.
        for (int row = 0; row < 3; ++row) {
            list(超级列表框_列表).set_current(row);
            choose(菜单_收藏媒体);
        }
        for (int deletion = 0; deletion < 2; ++deletion) {
            list(超级列表框_列表).set_current(0);
            choose(菜单_删除媒体);
        }
        choose(菜单_保存记录);  // the history's file is writable

        Lines log = logged();
        // Each locked file is logged exactly once, two lines in all.
        for (ListFileType type : locked) {
            const std::string line = LIST_FILE_NOT_SAVED_LOG + list_file_path(type);
            EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << c.what << " " << line;
        }
        EXPECT_EQ(LIST_FILE_NOT_SAVED_LOG + list_file_path(LIST_FILE_FAVOURITES),
                  "列表文件无法写入，未保存：" + list_file_path(LIST_FILE_FAVOURITES));
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& line) { return line.rfind(LIST_FILE_NOT_SAVED_LOG, 0) == 0; }),
                  2)
            << c.what;
        EXPECT_EQ(file_of(LIST_FILE_HISTORY), list_file_text(THREE_ROWS)) << c.what;
        // The favourites list still holds all three rows, though none of them was saved.
        EXPECT_EQ(list_rows(list(超级列表框_收藏)), THREE_ROWS) << c.what;
        EXPECT_EQ(temporary_files_left(), Lines{}) << c.what << ": a failed save left its file";

        for (const auto& unlock : unlocks) unlock();
        // Unlocking writes nothing; the old row is still there.
        for (ListFileType type : locked) EXPECT_EQ(file_of(type), before) << c.what;
        g_log_text.clear();
        list(超级列表框_记录).set_current(2);
        // The first save that works writes all four favourites: the three unsaved rows plus row 2
        // of 超级列表框_记录, which repeats 第三.
        choose(菜单_收藏记录);
        std::vector<MediaListRow> favourites = THREE_ROWS;
        favourites.push_back(THREE_ROWS[2]);
        EXPECT_EQ(file_of(LIST_FILE_FAVOURITES), list_file_text(favourites)) << c.what;
        // After two deletions of row 0, the play list holds only 第三; removing repeats saves it.
        choose(菜单_重复检测);
        EXPECT_EQ(file_of(LIST_FILE_PLAY_LIST), list_file_text({THREE_ROWS[2]})) << c.what;
        log = logged();
        // Saves that work log no failure line.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& line) { return line.rfind(LIST_FILE_NOT_SAVED_LOG, 0) == 0; }),
                  0)
            << c.what;

        // Once a save has worked, the next failure is logged again.
        auto unlock = c.lock(list_file_path(LIST_FILE_FAVOURITES));
        g_log_text.clear();
        // With the favourites locked again, two failing saves give a single line.
        choose(菜单_收藏记录);
        choose(菜单_收藏记录);
        log = logged();
        EXPECT_EQ(std::count(log.begin(), log.end(), LIST_FILE_NOT_SAVED_LOG + list_file_path(LIST_FILE_FAVOURITES)),
                  1)
            << c.what;
        unlock();
    }
}

}  // namespace
