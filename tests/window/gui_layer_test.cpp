// The GUI layer through gui.h alone, on whichever layer the build links
// (Qt offscreen on Linux, the Windows API under wine): images, canvases,
// controls, the event queue, boxes, the shortcut and the tray. The player's
// window tests build on these promises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui.h"
#include "platform/gui_test_drive.h"

namespace {

// 2 x 2 RGBA: red, green / blue, white at alpha 128.
const unsigned char Png2x2[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d,
    0x24, 0x00, 0x00, 0x00, 0x13, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
    0x1f, 0x0c, 0x81, 0x34, 0x08, 0x34, 0x00, 0x00, 0x49, 0x49, 0x09, 0x78, 0x28, 0xa0, 0xdb, 0x77,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// 2 x 1 at 4 bits per pixel, as the tray bitmap: palette entry 1 (0x102030), then 0 (black).
std::vector<unsigned char> Bmp4Bit() {
    std::vector<unsigned char> b = {
        'B', 'M', 0x7a, 0, 0,    0,    0, 0, 0,    0,    0x76, 0, 0,  0,  // file head
        40,  0,   0,    0, 2,    0,    0, 0, 1,    0,    0,    0, 1,  0, 4, 0, 0, 0, 0, 0,
        4,   0,   0,    0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0,    0, 16, 0, 0, 0, 0, 0, 0, 0};
    // Bitmap palette entries are stored blue, green, red and a spare byte, so the second entry,
    // 0x30 0x20 0x10, is the colour 0x102030 that the drawing test expects.
    const unsigned char palette[] = {0, 0, 0, 0, 0x30, 0x20, 0x10, 0};
    b.insert(b.end(), palette, palette + sizeof palette);
    // The two colours above are followed by fourteen black ones, because 4-bit pixels can index
    // sixteen entries. With fewer, the row would no longer start where the file head says the
    // pixels do.
    b.insert(b.end(), 14 * 4, 0);
    // Two pixels share a byte, the left one in the high half: 0x10 is index 1 and then index 0.
    // The zeros after it pad the row to the four bytes that bitmap rows are rounded up to.
    const unsigned char row[] = {0x10, 0, 0, 0};
    b.insert(b.end(), row, row + sizeof row);
    return b;
}

// Windows, controls, images, menus, timers and fonts draw their numbers from this one list, and no
// value occurs twice. The enum is unscoped so that the names convert to the plain int of an
// event's number. The tests use 77 and 99 as numbers nobody has taken, so keep those two free.
enum : int {
    Win = 0,
    Canvas = 20,
    Button = 9,
    Flag = 2,
    Label = 14,
    Combo = 7,
    Field = 30,
    Sheet = 25,
    Cut = 26,
    Dot = 21,
    Tray = 16,
    Menu = 19,
    MenuInfo = 43,
    MenuQuit = 44,
    PanicKey = 45,
    TimerA = 39,
    TimerB = 40,
    Font = 33,
};

// Empties the queue and returns what was in it, oldest first. Pending window system work is
// processed before the first read so that its events are included. Since nothing is left behind, a
// second call shows just what happened after the first.
std::vector<GuiEvent> Drain() {
    GuiProcessPending();
    std::vector<GuiEvent> events;
    // An event of kind None means the queue is empty. It ends the loop and is not stored, so an
    // empty vector means that nothing happened.
    for (GuiEvent e = WaitEvent(0); e.kind != GuiEventKind::None; e = WaitEvent(0))
        events.push_back(e);
    return events;
}

// Builds the expected form of a control's event. The position defaults to 0, 0, which is what
// clicks and selection changes are compared with.
GuiEvent ControlEvent(int number, GuiEventType type, int x = 0, int y = 0) {
    return {GuiEventKind::Control, number, type, x, y};
}

// Gives each test a newly started layer with a shown window, a canvas, a button, a label and an
// empty drop-down list. Further images, timers and controls are made by the test that needs them.
class GuiLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the layer starts, so that time passes for timers when a test says so and not
        // by the real clock.
        GuiManualTimers(true);
        ASSERT_TRUE(GuiInit());
        ASSERT_TRUE(GuiOpenWindow(Win, 40, 30, 200, 100, "LAYER"));
        GuiSetWindowColour(0x000000);
        GuiAddCanvas(Canvas, 10, 10, 60, 20);
        GuiAddButton(Button, 80, 10, 50, 22, "PLAY", true);
        GuiAddLabel(Label, 80, 40, 50, 20, "Volume >>");
        GuiAddComboBox(Combo, 10, 60, 100, 22);
        GuiShowWindow(true);
        // Throws away whatever opening and showing the window queued. The tests compare complete
        // event lists and would otherwise fail on these leftovers.
        Drain();
    }
    // Runs after a failed assertion too, so the manual clock and a pretended missing tray do not
    // leak into the next test.
    void TearDown() override {
        GuiShutdown();
        GuiManualTimers(false);
        GuiPretendTray(-1);
    }
};

TEST_F(GuiLayer, ImagesDecodeCutAndDrawWithTheirAlpha) {
    ASSERT_TRUE(GuiDecodeImage(Sheet, Png2x2, sizeof Png2x2));
    ASSERT_TRUE(GuiCutImage(Cut, Sheet, 1, 0, 1, 2));  // green over white-half
    std::vector<unsigned char> bmp = Bmp4Bit();
    ASSERT_TRUE(GuiDecodeImage(Dot, bmp.data(), bmp.size()));

    // The drawing calls below name no canvas: they go to the one opened here until GuiStopDrawing.
    // The pixels are read after that.
    ASSERT_TRUE(GuiStartDrawing(Canvas));
    // A known black ground makes the blended pixels predictable: white at alpha 128 over black
    // gives 255 * 128 / 255 = 128, or 0x80, in each channel.
    GuiFillBox(0, 0, 60, 20, 0x000000);
    GuiDrawImage(Sheet, 0, 0, 4, 4);  // scaled twice: each pixel a 2 x 2 block
    GuiDrawImage(Cut, 10, 0, 1, 2);
    GuiDrawImage(Dot, 20, 0, 2, 1);
    GuiStopDrawing();

    const struct {
        int x, y;
        uint32_t rgb;
    } pixels[] = {
        {0, 0, 0xff0000},
        {1, 1, 0xff0000},
        {2, 0, 0x00ff00},
        {3, 1, 0x00ff00},
        {0, 2, 0x0000ff},
        {1, 3, 0x0000ff},
        {10, 0, 0x00ff00},  // the cut's first column is the
                            // sheet's second
        {20, 0, 0x102030},
        {21, 0, 0x000000},  // the 4-bit bitmap's palette
        {5, 5, 0x000000},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(GuiCanvasPixel(Canvas, p.x, p.y), p.rgb) << p.x << "," << p.y;
    // White at half alpha over black: mid grey, whatever the rounding.
    for (uint32_t px : {GuiCanvasPixel(Canvas, 2, 2), GuiCanvasPixel(Canvas, 10, 1)}) {
        // A canvas pixel is 0xRRGGBB with nothing above red, so the shift alone isolates red. The
        // range 0x7e to 0x81 leaves room for rounding around 0x80.
        uint32_t red = px >> 16;
        EXPECT_GE(red, 0x7eu);
        EXPECT_LE(red, 0x81u);
        EXPECT_EQ(px & 0xff, red);
    }
    // The canvas is 60 wide, so column 59 is its last. The 0 returned outside equals black, so a
    // caller cannot tell the two apart by value.
    EXPECT_EQ(GuiCanvasPixel(Canvas, 60, 0), 0u);  // out of range
    EXPECT_EQ(GuiCanvasPixel(Canvas, -1, 0), 0u);
}

TEST_F(GuiLayer, BadImageDataIsRefusedAndKeepsTheImageBefore) {
    ASSERT_TRUE(GuiDecodeImage(Sheet, Png2x2, sizeof Png2x2));
    // A correct PNG signature followed by three zero bytes: a check of the signature alone would
    // accept it.
    const unsigned char junk[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0};
    EXPECT_FALSE(GuiDecodeImage(Sheet, junk, sizeof junk));
    // Forty bytes cover the signature and the complete header chunk, 33 bytes together, so the
    // size can be read but the pixel data is missing.
    std::vector<unsigned char> cut(Png2x2, Png2x2 + 40);  // a file cut short
    EXPECT_FALSE(GuiDecodeImage(Sheet, cut.data(), cut.size()));
    EXPECT_TRUE(GuiImageExists(Sheet));
    EXPECT_FALSE(GuiCutImage(Cut, 99, 0, 0, 1, 1));  // no such sheet
    // A failed cut must not leave an empty image under the target number.
    EXPECT_FALSE(GuiImageExists(Cut));
    GuiFreeImage(Sheet);
    EXPECT_FALSE(GuiImageExists(Sheet));
}

TEST_F(GuiLayer, CanvasStartsWhiteAndRedrawsOnlyWhatChanged) {
    EXPECT_EQ(GuiCanvasPixel(Canvas, 0, 0), 0xffffffu);
    EXPECT_EQ(GuiCanvasPixel(Canvas, 59, 19), 0xffffffu);

    ASSERT_TRUE(GuiLoadFont(Font, "Arial", 12));
    // A point is 1/72 inch, so the size is 12 * 96 / 72 = 16 pixels.
    EXPECT_EQ(GuiFontPixelSize(Font), 16);  // 12 pt at 96 dpi
    EXPECT_EQ(GuiFontPixelSize(99), 0);
    GuiSelectFont(Font);
    EXPECT_EQ(GuiTextWidth(""), 0);
    // The width of the three letters is kept because it later marks where the drawn text has to
    // end.
    int one = GuiTextWidth("M"), three = GuiTextWidth("MMM");
    EXPECT_GT(one, 4);
    EXPECT_GT(three, 2 * one);

    // Draws the same frame on every call. The pending work is processed at the end so that the
    // paint has happened before pixels or paint counts are read. A failed assertion in here leaves
    // the lambda, not the test.
    auto draw = [] {
        ASSERT_TRUE(GuiStartDrawing(Canvas));
        GuiFillBox(0, 0, 60, 20, 0x000000);
        GuiDrawText(2, 1, "MMM", 0x00ff00);
        GuiStopDrawing();
        GuiProcessPending();
    };
    draw();
    // The text is green on black and stays inside its line.
    int green = 0, outside = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 60; x++) {
            uint32_t px = GuiCanvasPixel(Canvas, x, y);
            // Counts clearly green pixels without red or blue. The darker ones on smoothed letter
            // edges fall below the half-way threshold and are left out.
            if ((px & 0x00ff00) > 0x008000 && (px & 0xff00ff) == 0)
                green++;
            // The text starts at x = 2, so anything not black left of that, or beyond the measured
            // width, has spilled. The comparison leaves one column of slack on the right.
            if (px != 0 && (x < 2 || x > 2 + three))
                outside++;
        }
    EXPECT_GT(green, 10);
    EXPECT_EQ(outside, 0);

    // Taken after the first frame, as the base for both checks below: equal after identical
    // frames, higher after a changed one.
    int paints = GuiPaintCount(Canvas);
    EXPECT_GT(paints, 0);
    for (int i = 0; i < 5; i++)
        draw();
    EXPECT_EQ(GuiPaintCount(Canvas), paints);  // the same pixels are not shown again
    ASSERT_TRUE(GuiStartDrawing(Canvas));
    GuiFillBox(0, 0, 60, 20, 0x0000ff);
    GuiStopDrawing();
    GuiProcessPending();
    EXPECT_EQ(GuiCanvasPixel(Canvas, 30, 10), 0x0000ffu);
    EXPECT_GT(GuiPaintCount(Canvas), paints);
}

TEST_F(GuiLayer, ControlsKeepTheirPlaceTextAndState) {
    int x, y, w, h;
    ASSERT_TRUE(GuiControlGeometry(Combo, &x, &y, &w, &h));
    // The extra parentheses are required: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at these commas.
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{10, 60, 100, 22}));
    EXPECT_FALSE(GuiControlGeometry(77, &x, &y, &w, &h));
    EXPECT_EQ(GuiControlType(Canvas), GuiControlKind::Canvas);
    EXPECT_EQ(GuiControlType(Label), GuiControlKind::Label);
    EXPECT_EQ(GuiControlType(77), GuiControlKind::None);
    EXPECT_EQ(GuiWindowWidth(), 200);
    EXPECT_EQ(GuiWindowHeight(), 100);
    EXPECT_EQ(GuiWindowX(), 40);
    EXPECT_EQ(GuiWindowY(), 30);

    // Texts are UTF-8 both ways.
    GuiSetText(Button, "STOP \xc3\xa9\xc3\xa0");
    EXPECT_EQ(GuiText(Button), "STOP \xc3\xa9\xc3\xa0");
    // A hex escape takes in every hex digit that follows. This one ends in time because r is not a
    // digit; before a letter such as e the literal would have to be split.
    GuiSetText(Label, "Lautst\xc3\xa4rke");
    EXPECT_EQ(GuiText(Label), "Lautst\xc3\xa4rke");
    GuiAddTextField(Field, 0, 0, 120, 25, "");
    GuiSetTextFieldColours(Field, 0x00ff00, 0x000000);
    GuiSetText(Field, "Downloading : 12 ko");
    EXPECT_EQ(GuiText(Field), "Downloading : 12 ko");

    ASSERT_TRUE(GuiDecodeImage(Dot, Png2x2, sizeof Png2x2));
    GuiAddImageButton(Flag, 150, 10, 20, 20, Dot);
    EXPECT_EQ(GuiControlType(Flag), GuiControlKind::ImageButton);
    EXPECT_EQ(GuiControlImage(Flag), Dot);
    EXPECT_EQ(GuiControlImage(Button), -1);

    GuiSetCursor(Canvas, GuiCursor::Hand);
    EXPECT_EQ(GuiCursorOf(Canvas), GuiCursor::Hand);
    EXPECT_EQ(GuiCursorOf(Button), GuiCursor::Arrow);

    GuiSetStayOnTop(true);
    EXPECT_TRUE(GuiStayOnTop());
    GuiSetStayOnTop(false);
    EXPECT_FALSE(GuiStayOnTop());
    EXPECT_TRUE(GuiWindowShown());
}

TEST_F(GuiLayer, DropDownListItemsAndSelection) {
    EXPECT_EQ(GuiComboIndex(Combo), -1);
    EXPECT_EQ(GuiComboText(Combo), "");
    GuiComboSuspendRedraw(Combo, true);
    for (const char* item : {"--- All ---", "(Rock) Alpha", "(Jazz) Caf\xc3\xa9"})
        GuiComboAdd(Combo, item);
    GuiComboSuspendRedraw(Combo, false);
    EXPECT_EQ(GuiComboCount(Combo), 3);
    EXPECT_EQ(GuiComboItem(Combo, 2), "(Jazz) Caf\xc3\xa9");
    EXPECT_EQ(GuiComboItem(Combo, 3), "");
    EXPECT_EQ(GuiComboItem(Combo, -1), "");

    // Selecting from the program raises no event; out of range selects nothing.
    GuiComboSelect(Combo, 1);
    EXPECT_EQ(GuiComboText(Combo), "(Rock) Alpha");
    EXPECT_EQ(GuiText(Combo), "(Rock) Alpha");
    // An index past the end drops the earlier selection of item 1 instead of keeping it.
    GuiComboSelect(Combo, 5);
    EXPECT_EQ(GuiComboIndex(Combo), -1);
    EXPECT_EQ(GuiComboText(Combo), "");
    EXPECT_TRUE(Drain().empty());

    // The user's choice is an event; the same choice twice is two.
    GuiPickComboItem(Combo, 2);
    // The event carries the list's number but not the chosen index, so a handler has to ask for it
    // with GuiComboIndex, as the next line does.
    EXPECT_EQ(Drain(), std::vector<GuiEvent>{ControlEvent(Combo, GuiEventType::SelectionChanged)});
    EXPECT_EQ(GuiComboIndex(Combo), 2);
    GuiPickComboItem(Combo, 2);
    EXPECT_EQ(Drain().size(), 1u);

    GuiComboClear(Combo);
    EXPECT_EQ(GuiComboCount(Combo), 0);
    EXPECT_EQ(GuiComboIndex(Combo), -1);
}

TEST_F(GuiLayer, ButtonsClickOnlyWhileEnabled) {
    GuiClickControl(Button);
    EXPECT_EQ(Drain(), std::vector<GuiEvent>{ControlEvent(Button, GuiEventType::Click)});
    GuiSetEnabled(Button, false);
    EXPECT_FALSE(GuiEnabled(Button));
    GuiClickControl(Button);
    EXPECT_TRUE(Drain().empty());
    GuiSetEnabled(Button, true);
    EXPECT_TRUE(GuiEnabled(Button));
}

TEST_F(GuiLayer, CanvasPointerEventsAndTheDragPastItsEdge) {
    GuiPointer(Canvas, GuiEventType::PointerEnter, 5, 5);
    GuiPointer(Canvas, GuiEventType::PointerMove, 6, 5);
    // One press yields two events with the same position: the control's own LeftDown, then a
    // LeftPress that also carries the canvas number.
    GuiPointer(Canvas, GuiEventType::LeftDown, 6, 5);
    // The canvas ends at x = 59. Crossing the edge with the button held queues PointerLeave ahead
    // of the move to 70, and coming back to 50 queues PointerEnter ahead of that move.
    GuiPointer(Canvas, GuiEventType::PointerMove, 70, 5);  // held, past the right edge
    GuiPointer(Canvas, GuiEventType::PointerMove, 50, 5);  // back inside
    GuiPointer(Canvas, GuiEventType::LeftUp, 50, 5);
    GuiPointer(Canvas, GuiEventType::PointerLeave, 0, 0);
    GuiPointer(Canvas, GuiEventType::PointerLeave, 0, 0);  // told once
    std::vector<GuiEvent> want = {
        ControlEvent(Canvas, GuiEventType::PointerEnter, 5, 5),
        ControlEvent(Canvas, GuiEventType::PointerMove, 6, 5),
        ControlEvent(Canvas, GuiEventType::LeftDown, 6, 5),
        {GuiEventKind::LeftPress, Canvas, GuiEventType::None, 6, 5},
        ControlEvent(Canvas, GuiEventType::PointerLeave, 0, 0),
        ControlEvent(Canvas, GuiEventType::PointerMove, 70, 5),
        ControlEvent(Canvas, GuiEventType::PointerEnter, 50, 5),
        ControlEvent(Canvas, GuiEventType::PointerMove, 50, 5),
        ControlEvent(Canvas, GuiEventType::LeftUp, 50, 5),
        ControlEvent(Canvas, GuiEventType::PointerLeave, 0, 0),
    };
    std::vector<GuiEvent> got = Drain();
    // Has to stop the test on a mismatch, since the loop below indexes both vectors by the
    // expected size.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].type, want[i].type) << i;
        EXPECT_EQ(got[i].number, want[i].number) << i;
        // The position of a leave event is not part of the promise, so it is not compared.
        if (want[i].type != GuiEventType::PointerLeave) {
            EXPECT_EQ(got[i].x, want[i].x) << i;
            EXPECT_EQ(got[i].y, want[i].y) << i;
        }
    }

    // A press on the free background is a LeftPress of no control; without
    // the button still held the window is not moved.
    GuiPressBackground(150, 80);
    std::vector<GuiEvent> press = Drain();
    ASSERT_EQ(press.size(), 1u);
    EXPECT_EQ(press[0], (GuiEvent{GuiEventKind::LeftPress, 0, GuiEventType::None, 150, 80}));
    GuiStartWindowMove();
    EXPECT_EQ(GuiWindowX(), 40);
}

TEST_F(GuiLayer, TimersRepeatAndEqualOnesInARowMerge) {
    GuiAddTimer(TimerA, 1000);
    GuiAddTimer(TimerB, 1500);
    GuiAdvanceTimers(999);
    EXPECT_TRUE(Drain().empty());
    // A at 1000, B at 1500, A at 2000, A and B at 3000: the second A in a
    // row is dropped, as the window system drops a repeated timer message.
    GuiAdvanceTimers(2001);
    std::vector<int> got;
    for (const GuiEvent& e : Drain()) {
        EXPECT_EQ(e.kind, GuiEventKind::Timer);
        got.push_back(e.number);
    }
    EXPECT_EQ(got, (std::vector<int>{TimerA, TimerB, TimerA, TimerB}));

    // Only one timer: its ticks while nobody looked are one event.
    GuiShutdown();
    ASSERT_TRUE(GuiInit());
    GuiAddTimer(TimerA, 100);
    GuiAdvanceTimers(1000);
    EXPECT_EQ(Drain().size(), 1u);

    // Posted events are requests of their own and are never merged.
    GuiEvent raise{GuiEventKind::Remote, RemoteRaise, GuiEventType::None};
    GuiPostEvent(raise);
    GuiPostEvent(raise);
    EXPECT_EQ(Drain(), (std::vector<GuiEvent>{raise, raise}));
    EXPECT_EQ(WaitEvent(0).kind, GuiEventKind::None);
}

TEST_F(GuiLayer, BoxAnswersAndHoldsTimersUntilItCloses) {
    GuiAddTimer(TimerA, 1000);
    // The answer is set beforehand because GuiMessageBox returns only once it has one. The box
    // stays open for 2500 ms of timer time, so the 1000 ms timer falls due at 1000 and 2000.
    GuiSetNextAnswer(GuiAnswer::No, 2500);
    EXPECT_EQ(GuiMessageBox("Update", "Install it?", GuiButtons::YesNo), GuiAnswer::No);
    EXPECT_EQ(GuiLastBoxTitle(), "Update");
    EXPECT_EQ(GuiLastBoxText(), "Install it?");
    EXPECT_TRUE(GuiWindowShownDuringLastBox());
    // Two ticks fell due while the box was open: held, and merged into one.
    std::vector<GuiEvent> held = Drain();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].kind, GuiEventKind::Timer);

    GuiShowWindow(false);
    GuiSetNextAnswer(GuiAnswer::Yes);
    EXPECT_EQ(GuiMessageBox("Update", "Again?", GuiButtons::YesNo), GuiAnswer::Yes);
    EXPECT_FALSE(GuiWindowShownDuringLastBox());
    EXPECT_FALSE(GuiWindowShown());  // the box does not bring the window back
    GuiSetNextAnswer(GuiAnswer::Ok);
    EXPECT_EQ(GuiMessageBox("Info", "Text", GuiButtons::Ok), GuiAnswer::Ok);
    EXPECT_EQ(GuiBoxCount(), 3);
}

TEST_F(GuiLayer, ShortcutOnlyBareAndWhileTheWindowIsActive) {
    GuiAddShortcut('P', PanicKey);
    // If the window were not active, the silence checked below would prove nothing about the
    // modifier keys.
    ASSERT_TRUE(GuiWindowActive());
    GuiPressKey('P', true, false);
    GuiPressKey('P', false, true);
    GuiPressKey('Q');
    EXPECT_TRUE(Drain().empty());
    GuiPressKey('P');
    // The shortcut arrives as a Menu event with the number it was registered under, so it can be
    // handled like a chosen menu item.
    EXPECT_EQ(Drain(),
              std::vector<GuiEvent>{(GuiEvent{GuiEventKind::Menu, PanicKey, GuiEventType::None})});
    GuiShowWindow(false);
    GuiPressKey('P');
    EXPECT_TRUE(Drain().empty());
}

TEST_F(GuiLayer, TrayClicksMenuItemsAndCloseRequests) {
    ASSERT_TRUE(GuiDecodeImage(Dot, Png2x2, sizeof Png2x2));
    ASSERT_TRUE(GuiAddTrayIcon(Tray, Dot, "Velnor Vovavi Radio"));
    ASSERT_TRUE(GuiCreatePopupMenu(Menu));
    GuiAddMenuItem(Menu, MenuInfo, "Info");
    GuiAddMenuItem(Menu, MenuQuit, "Quitter");
    GuiTrayActivate(GuiEventType::TrayLeft);
    GuiTrayActivate(GuiEventType::TrayRight);
    GuiChooseMenuItem(MenuQuit);
    GuiChooseMenuItem(99);  // in no menu
    GuiRequestClose();
    // Five calls follow the menu setup but four events arrive, in the order of the calls: the
    // unknown item 99 leaves no trace.
    EXPECT_EQ(Drain(), (std::vector<GuiEvent>{
                           {GuiEventKind::Tray, Tray, GuiEventType::TrayLeft},
                           {GuiEventKind::Tray, Tray, GuiEventType::TrayRight},
                           {GuiEventKind::Menu, MenuQuit, GuiEventType::None},
                           {GuiEventKind::CloseRequest, Win, GuiEventType::None},
                       }));
    EXPECT_TRUE(GuiWindowShown());  // a close request closes nothing by itself
    GuiPretendTray(0);
    EXPECT_FALSE(GuiTrayAvailable());
}

// A restart of the layer starts from nothing: whatever the run before made
// (controls, images, fonts, timers, the shortcut, the tray, menus, queued
// events, a drawing left open) is gone, and only what the tests set stays.
TEST_F(GuiLayer, ShutdownLeavesNothingOfTheRunButTheTestsSettings) {
    ASSERT_TRUE(GuiDecodeImage(Dot, Png2x2, sizeof Png2x2));
    ASSERT_TRUE(GuiLoadFont(Font, "Arial", 10));
    GuiAddImageButton(Flag, 140, 40, 30, 20, Dot);
    GuiAddTextField(Field, 10, 40, 60, 18, "text");
    GuiSetTextFieldColours(Field, 0xffffff, 0x000080);
    GuiSetLabelColours(Label, 0xffffff, 0x000080);
    GuiAddTimer(TimerA, 100);
    GuiAddShortcut('P', PanicKey);
    ASSERT_TRUE(GuiAddTrayIcon(Tray, Dot, "Velnor Vovavi Radio"));
    ASSERT_TRUE(GuiCreatePopupMenu(Menu));
    GuiAddMenuItem(Menu, MenuQuit, "Quitter");
    GuiSetNextAnswer(GuiAnswer::Ok);
    GuiMessageBox("Info", "Text", GuiButtons::Ok);
    GuiPretendTray(0);
    GuiClickControl(Button);  // queued, never taken
    ASSERT_TRUE(GuiStartDrawing(Canvas));
    GuiFillBox(0, 0, 60, 20, 0x000000);  // still open at the end

    GuiShutdown();
    ASSERT_TRUE(GuiInit());
    EXPECT_EQ(WaitEvent(0).kind, GuiEventKind::None);
    EXPECT_EQ(GuiBoxCount(), 0);
    EXPECT_EQ(GuiLastBoxText(), "Text");  // the tests' read-back stays
    EXPECT_FALSE(GuiTrayAvailable());     // and so does what they pretend
    for (int control : {Canvas, Button, Label, Combo, Flag, Field})
        EXPECT_EQ(GuiControlType(control), GuiControlKind::None) << control;
    EXPECT_FALSE(GuiImageExists(Dot));
    EXPECT_EQ(GuiFontPixelSize(Font), 0);
    GuiFillBox(0, 0, 10, 10, 0x000000);  // no drawing is open
    GuiAdvanceTimers(1000);
    GuiTrayActivate(GuiEventType::TrayLeft);
    GuiChooseMenuItem(MenuQuit);
    EXPECT_TRUE(Drain().empty());

    // The same numbers serve the new run as if they had never been used.
    ASSERT_TRUE(GuiOpenWindow(Win, 40, 30, 200, 100, "AGAIN"));
    GuiAddCanvas(Canvas, 10, 10, 60, 20);
    GuiShowWindow(true);
    Drain();
    EXPECT_EQ(GuiCanvasPixel(Canvas, 5, 5), 0xffffffu);
    ASSERT_TRUE(GuiStartDrawing(Canvas));
    GuiFillBox(0, 0, 60, 20, 0x00ff00);
    GuiStopDrawing();
    EXPECT_EQ(GuiCanvasPixel(Canvas, 5, 5), 0x00ff00u);
    ASSERT_TRUE(GuiWindowActive());
    GuiPressKey('P');
    EXPECT_TRUE(Drain().empty());  // the shortcut went with the run
}

}  // namespace
