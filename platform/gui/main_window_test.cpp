/*
 * Drives the main window and its neighbours, among them the soft-key bar, message boxes, exit
 * signals and thread helpers, inside a real QApplication. Window tests mostly record the messages
 * that reach the dispatcher and count them by kind and identifier. Directly sent events can be
 * checked at once, whereas timers, posted requests and signals need ProcessEventsUntil to run the
 * event loop. Message boxes block their caller, so a timer started beforehand has to answer them.
 */
#include "platform/gui/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/gui/exit_signals.h"
#include "platform/gui/message_box.h"
#include "platform/gui/single_instance.h"
#include "platform/gui/soft_key_bar.h"
#include "platform/gui/status_icons.h"
#include "platform/gui/test_app.h"
#include "platform/gui/toolkit_translations.h"
#include "platform/gui/ui_thread.h"
#include "platform/gui/zoom.h"
#include "platform/shell/shell_api.h"

namespace qarn::platform {

namespace {

// A window whose dispatcher records every message it gets.
struct RecordingWindow {
    // Declared before the window because members are built in this order, and no widget may be
    // created before the QApplication exists.
    QApplication& app = TestApp();
    MainWindow window{"QarnIdentify /KV ZIR/"};
    std::vector<Message> messages;

    RecordingWindow() {
        window.SetDispatcher([this](const Message& m) {
            // Only a copy of the message is kept: a pointer in it, such as the painter, is dead
            // once the dispatcher returns, so tests look at the plain values.
            messages.push_back(m);
            // Paint is declined, which leaves the client area to fill itself with white.
            return m.kind != MessageKind::Paint;
        });
    }
    int Count(MessageKind kind, int id) const {
        return int(std::count_if(messages.begin(), messages.end(),
                                 [&](const Message& m) { return m.kind == kind && m.id == id; }));
    }
};

TEST(MainWindow, ClassNameTitleAndHandheldGeometry) {
    RecordingWindow w;
    EXPECT_EQ(w.window.objectName(), "QarnApp");
    EXPECT_EQ(w.window.windowTitle(), "QarnIdentify /KV ZIR/");
    // 268 pixels of client area and 26 of menu bar make 294.
    EXPECT_EQ(w.window.size(), QSize(240, 294));
    w.window.show();
    EXPECT_EQ(w.window.Client()->geometry(), QRect(0, 0, 240, 268));
    EXPECT_EQ(w.window.MenuBar()->geometry(), QRect(0, 268, 240, 26));
}

TEST(MainWindow, TimersTickByIdentifierUntilStopped) {
    RecordingWindow w;
    w.window.StartTimer(2, 5);
    w.window.StartTimer(4, 5);
    ASSERT_TRUE(ProcessEventsUntil([&] { return w.Count(MessageKind::Timer, 2) >= 2; }));
    w.window.StopTimer(2);
    EXPECT_FALSE(w.window.TimerActive(2));
    EXPECT_TRUE(w.window.TimerActive(4));
    // Taken after the stop. Waiting for three ticks of timer 4, which has the same interval, gives
    // timer 2 time to tick again if it were still running.
    const int ticks = w.Count(MessageKind::Timer, 2);
    ASSERT_TRUE(ProcessEventsUntil([&] { return w.Count(MessageKind::Timer, 4) >= 3; }));
    EXPECT_EQ(w.Count(MessageKind::Timer, 2), ticks);
    w.window.StopTimer(4);
    w.window.StopTimer(6);  // never started: nothing happens
}

TEST(MainWindow, RedrawRequestPostedFromWorkerArrivesOnUiThread) {
    RecordingWindow w;
    std::atomic<bool> onUi{false};
    // Replaces the recording dispatcher, so it has to store the message itself for Count to find
    // it. Other kinds are swallowed.
    w.window.SetDispatcher([&](const Message& m) {
        if (m.kind == MessageKind::Redraw) {
            w.messages.push_back(m);
            onUi = OnUiThread();
        }
        return true;
    });
    std::thread worker([&] { w.window.PostRedraw(); });
    // The worker can be joined before any event is processed because PostRedraw only queues the
    // request and does not wait for it.
    worker.join();
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return w.Count(MessageKind::Redraw, kRedrawRequest) == 1; }));
    EXPECT_EQ(kRedrawRequest, 0x0400 + 10);
    EXPECT_TRUE(onUi);
}

TEST(MainWindow, RedrawForDestroyedControlIsDropped) {
    RecordingWindow w;
    auto* label = new QWidget(w.window.Client());
    w.window.PostRedraw(label);
    delete label;
    // Posted after the request for the deleted control, so by the time this one arrives the
    // earlier one has had its turn. The count of 1 then shows that it was dropped.
    w.window.PostRedraw();
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return w.Count(MessageKind::Redraw, kRedrawRequest) == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(w.Count(MessageKind::Redraw, kRedrawRequest), 1);
}

TEST(MainWindow, KeysTapsAndScrollReachDispatcher) {
    RecordingWindow w;
    w.window.show();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the messages can be counted without running the
    // event loop.
    QApplication::sendEvent(&w.window, &down);
    QApplication::sendEvent(&w.window, &up);
    EXPECT_EQ(w.Count(MessageKind::KeyDown, kKeyLeft), 1);
    EXPECT_EQ(w.Count(MessageKind::KeyUp, kKeyLeft), 1);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 40), QPointF(30, 40), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.window.Client(), &press);
    // A tap carries no identifier and is counted under 0.
    ASSERT_EQ(w.Count(MessageKind::Tap, 0), 1);
    auto tap = std::find_if(w.messages.begin(), w.messages.end(),
                            [](const Message& m) { return m.kind == MessageKind::Tap; });
    EXPECT_EQ(tap->point, QPoint(30, 40));

    w.window.SetScrollRange(25);
    EXPECT_TRUE(w.window.ScrollBarVisible());
    auto* bar = w.window.findChild<QScrollBar*>("ClientScrollBar");
    ASSERT_NE(bar, nullptr);
    // The slider goes to 10 for the message and back to 0 afterwards, since this dispatcher
    // records the message but never calls SetScrollPosition.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(w.Count(MessageKind::VerticalScroll, kScrollLineDown), 1);
    // The handler owns the position: unhandled, the bar stays where it was.
    EXPECT_EQ(bar->sliderPosition(), 0);
    w.window.SetScrollPosition(40);
    // 40 lies beyond the maximum of 25 and is cut to it.
    EXPECT_EQ(w.window.ScrollPosition(), 25);
    w.window.SetScrollRange(0);
    EXPECT_FALSE(w.window.ScrollBarVisible());
    // Removing the bar takes the position back from 25 to 0 as well.
    EXPECT_EQ(w.window.ScrollPosition(), 0);
}

TEST(MainWindow, VirtualKeys) {
    EXPECT_EQ(VirtualKey(Qt::Key_Return), kKeyReturn);
    EXPECT_EQ(VirtualKey(Qt::Key_Enter), kKeyReturn);
    EXPECT_EQ(VirtualKey(Qt::Key_Down), kKeyDown);
    EXPECT_EQ(VirtualKey(Qt::Key_A), 'A');
    EXPECT_EQ(VirtualKey(Qt::Key_7), '7');
    // A key without a virtual code gives 0, on which the window leaves the event to Qt.
    EXPECT_EQ(VirtualKey(Qt::Key_F13), 0);
}

// A plain left key and a right key with a popup of four entries: a command, a separator, a
// disabled command and another command. The tests rely on this order when they pick actions by
// index.
MenuBarModel SampleModel() {
    MenuBarModel model;
    model.keys[0] = {.text = "OK", .visible = true, .dropDown = false, .width = 80};
    model.keys[1] = {.text = "MODE",
                     .visible = true,
                     .dropDown = true,
                     .width = 80,
                     .popup = {{20027, "Settings"},
                               {20034, "", true},
                               {20061, "Send to ORNET", false, true},
                               {20028, "Exit"}}};
    return model;
}

TEST(SoftKeyBar, PlainKeySendsItsCommandAndPopupItemsTheirs) {
    RecordingWindow w;
    w.window.show();
    SoftKeyBar* bar = w.window.MenuBar();
    bar->Apply(SampleModel());
    EXPECT_EQ(bar->KeyRect(0), QRect(0, 0, 80, 26));
    // The second key sits at the right edge: 240 - 80 = 160.
    EXPECT_EQ(bar->KeyRect(1), QRect(160, 0, 80, 26));

    bar->PressKey(0);
    EXPECT_EQ(w.Count(MessageKind::Command, kFirstKeyCommand), 1);

    // A drop-down key opens its popup instead of sending a command of its own, as the count of 0
    // for kSecondKeyCommand confirms below.
    bar->PressKey(1);
    QMenu* popup = bar->OpenPopup();
    ASSERT_NE(popup, nullptr);
    const QList<QAction*> actions = popup->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Settings");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[3]->isEnabled());
    actions[3]->trigger();
    EXPECT_EQ(w.Count(MessageKind::Command, 20028), 1);
    EXPECT_EQ(w.Count(MessageKind::Command, kSecondKeyCommand), 0);

    // Rebuilding the keys closes the popup they carried.
    MenuBarModel hidden;
    hidden.keys[0].visible = false;
    hidden.keys[1].visible = false;
    bar->Apply(hidden);
    EXPECT_EQ(bar->OpenPopup(), nullptr);
    EXPECT_TRUE(bar->KeyRect(0).isEmpty());
    // The key is hidden now, so pressing it adds nothing and the count stays at the 1 from before.
    bar->PressKey(0);
    EXPECT_EQ(w.Count(MessageKind::Command, kFirstKeyCommand), 1);
}

TEST(SoftKeyBar, APopupOutlivesTheCommandItsItemStarted) {
    // A command that rebuilds the keys and then waits in a message box's loop,
    // as a screen change with a box does: the popup whose item it came from
    // must not go while its code is still running.
    RecordingWindow w;
    w.window.show();
    SoftKeyBar* bar = w.window.MenuBar();
    bar->Apply(SampleModel());
    bar->PressKey(1);
    // Turns null when the menu is deleted, which lets the test watch the popup's lifetime without
    // touching a dead object.
    QPointer<QMenu> popup = bar->OpenPopup();
    ASSERT_NE(popup, nullptr);
    bool aliveInTheBox = false;
    // Takes the place of the handler that the main window installed, so the commands no longer
    // reach the recorder.
    bar->SetCommandHandler([&](int) {
        bar->Apply(SampleModel());
        QEventLoop box;
        // Ends the inner loop after 20 ms; until then it handles events as a message box would,
        // including whatever the rebuild has posted.
        QTimer::singleShot(20, &box, &QEventLoop::quit);
        box.exec();
        aliveInTheBox = !popup.isNull();
    });
    popup->actions()[3]->trigger();
    EXPECT_TRUE(aliveInTheBox);
    // No event loop is running here, so the pending deletion has to be carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull()) << "let go once the command is done";

    // A popup replaced outside any command goes at once.
    bar->SetCommandHandler([](int) {});
    bar->PressKey(1);
    QPointer<QMenu> first = bar->OpenPopup();
    // A second press replaces the open popup; the old one must be gone without any help from the
    // event loop.
    bar->PressKey(1);
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(bar->OpenPopup(), nullptr);
}

TEST(SoftKeyBar, StatusIconPerOwner) {
    RecordingWindow w;
    SoftKeyBar* bar = w.window.MenuBar();
    bar->SetStatusIcon(QARN_ICON_OWNER_GNSS, QARN_ICON_NO_FIX);
    bar->SetStatusIcon(QARN_ICON_OWNER_TRANSFER, QARN_ICON_CONNECTING);
    // The same owner again: its icon is replaced, and the other owner's stays.
    bar->SetStatusIcon(QARN_ICON_OWNER_GNSS, QARN_ICON_FIX);
    EXPECT_EQ(bar->StatusIcon(QARN_ICON_OWNER_GNSS), QARN_ICON_FIX);
    EXPECT_EQ(bar->StatusIcon(QARN_ICON_OWNER_TRANSFER), QARN_ICON_CONNECTING);
    bar->SetStatusIcon(QARN_ICON_OWNER_TRANSFER, 9);  // no such image: removes the icon
    EXPECT_EQ(bar->StatusIcon(QARN_ICON_OWNER_TRANSFER), 0);
    bar->RemoveStatusIcon(QARN_ICON_OWNER_GNSS);
    // Removing an icon that is no longer there is allowed; 0 stands for none.
    bar->RemoveStatusIcon(QARN_ICON_OWNER_GNSS);
    EXPECT_EQ(bar->StatusIcon(QARN_ICON_OWNER_GNSS), 0);
}

TEST(StatusIcons, SixDistinctImagesInTheStrip) {
    TestApp();
    const QPixmap strip = StatusIconStrip(2.0);
    // Six images of 16 by 16 side by side are 96 by 16 in logical pixels, and twice that in real
    // ones at a scale of 2.
    EXPECT_EQ(strip.size(), QSize(192, 32));
    EXPECT_EQ(strip.deviceIndependentSize().toSize(), QSize(96, 16));
    std::vector<QImage> images;
    for (int i = 0; i < kStatusIconCount; ++i) {
        QImage image = StatusIconImage(i, 1.0).toImage();
        ASSERT_EQ(image.size(), QSize(16, 16));
        // Counts the pixels that are more than half opaque, out of 256, to catch an image that was
        // drawn blank.
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 30) << "image " << i << " is nearly empty";
        for (const QImage& other : images)
            EXPECT_NE(image, other) << "image " << i;
        images.push_back(image);
    }
    // The indices run from 0 to 5, so 6 is the first one without an image.
    EXPECT_TRUE(StatusIconImage(6, 1.0).isNull());
}

// Answers the next message box with the given button once it is up.
void AnswerNextBox(QMessageBox::StandardButton button, QString* seenText = nullptr) {
    // Must be called before the box is shown, because ShowMessageBox does not return until it is
    // answered. The timer then ticks inside the box's own event loop, every 10 ms, until a message
    // box is the active modal widget. `seenText`, when given, has to live until that happens.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, button, seenText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (seenText)
            *seenText = box->windowTitle() + "|" + box->text();
        if (QAbstractButton* b = box->button(button))
            b->click();
        timer->stop();
        // Deleted later and not at once, since this code runs inside the timer's own signal.
        timer->deleteLater();
    });
    timer->start(10);
}

TEST(MessageBox, StylesGiveTheirButtonsAndAnswers) {
    TestApp();
    struct Case {
        uint32_t style;
        QMessageBox::StandardButton click;
        int answer;
    } cases[] = {
        {QARN_MB_OK | QARN_MB_ICONERROR, QMessageBox::Ok, QARN_ID_OK},
        {QARN_MB_YESNO | QARN_MB_ICONWARNING, QMessageBox::Yes, QARN_ID_YES},
        {QARN_MB_YESNO | QARN_MB_ICONQUESTION, QMessageBox::No, QARN_ID_NO},
        {QARN_MB_OKCANCEL | QARN_MB_ICONINFORMATION, QMessageBox::Cancel, QARN_ID_CANCEL},
    };
    for (const Case& c : cases) {
        QString seen;
        AnswerNextBox(c.click, &seen);
        EXPECT_EQ(ShowMessageBox(nullptr, "Are you sure to exit?", "Warning!", c.style), c.answer)
            << "style " << c.style;
        EXPECT_EQ(seen, "Warning!|Are you sure to exit?");
    }
    // A Yes/No box has no Cancel: its escape answer is No.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Does what the Escape key does, without naming a button.
            box->reject();
            timer->deleteLater();
        }
    });
    timer->start(10);
    EXPECT_EQ(ShowMessageBox(nullptr, "Delete all history?", "Warning!", QARN_MB_YESNO),
              QARN_ID_NO);
}

TEST(MessageBox, ABoxFitsTheWindowItBelongsTo) {
    TestApp();
    MainWindow window("QarnIdentify /KV ZIR/");
    window.show();
    QString text = "The data folder cannot be used as it should:";
    // Four lines far wider than the 240 pixels of the window, so that a box sized by its text
    // alone would stick out.
    for (int i = 0; i < 4; ++i)
        text += "\n/home/user/.local/share/QarnIdentify/Lib/a-rather-long-library-name-" +
                QString::number(i) + ".lib cannot be copied: read-only file system";
    QSize shown;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, &shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The size is taken only once the box is on the screen, when it has been laid out.
        if (!box || !box->isVisible())
            return;
        shown = box->size();
        box->button(QMessageBox::Ok)->click();
        timer->stop();
        timer->deleteLater();
    });
    timer->start(10);
    EXPECT_EQ(ShowMessageBox(&window, text, "Warning!", QARN_MB_OK | QARN_MB_ICONWARNING),
              QARN_ID_OK);
    // A QSize that was never assigned is invalid, so this makes sure that a box was really
    // measured before the limits are compared.
    ASSERT_TRUE(shown.isValid());
    EXPECT_LE(shown.width(), window.width());
    EXPECT_LE(shown.height(), window.height());
}

TEST(ToolkitTranslations, QtsOwnButtonsFollowTheLanguage) {
    TestApp();
    const auto yes = [] { return QCoreApplication::translate("QPlatformTheme", "&Yes"); };
    // The later checks mean something only if no translation is in place at the start.
    ASSERT_EQ(yes(), "&Yes");
    {
        ToolkitTranslations translations;
        ASSERT_TRUE(translations.Install(1));
        EXPECT_NE(yes(), "&Yes") << "Russian";
        // Installing another language needs no removal of the earlier one first.
        ASSERT_TRUE(translations.Install(2));
        EXPECT_NE(yes(), "&Yes") << "Polish";
        // False here means that nothing was installed, yet the call still takes the previous
        // language away, as the next check shows.
        EXPECT_FALSE(translations.Install(0)) << "English is Qt's own";
        EXPECT_EQ(yes(), "&Yes");
        // Installed once more so that the end of the block has a translation to remove.
        ASSERT_TRUE(translations.Install(1));
    }
    EXPECT_EQ(yes(), "&Yes") << "gone with its owner";
}

TEST(ExitSignals, EachSignalArrivesOnTheEventLoop) {
    TestApp();
    ExitSignals exitSignals;
    // Has to stop the test on failure: without the handlers, the raise() below would end the whole
    // test program.
    ASSERT_TRUE(exitSignals.Active());
    std::vector<int> received;
    QObject::connect(&exitSignals, &ExitSignals::Received,
                     [&](int number) { received.push_back(number); });
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        // The handler has run by the time raise() returns, but so far the number only sits in the
        // pipe; Received comes when the event loop runs.
        ASSERT_EQ(::raise(number), 0);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !received.empty(); }, 5000)) << number;
        EXPECT_EQ(received.back(), number);
        received.clear();
    }
}

TEST(UiThread, PostAndRunOnUiFromWorker) {
    TestApp();
    // Three states: 0 for not yet run, 1 for run on the user-interface thread and -1 for run on
    // another.
    std::atomic<int> posted{0};
    bool ranOnUi = false;
    bool blockingReturned = false;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        EXPECT_FALSE(OnUiThread());
        PostToUi([&] { posted = OnUiThread() ? 1 : -1; });
        // Holds the worker until the user-interface thread has run the function, so writing to a
        // plain bool is in order; the join below makes both flags readable here.
        blockingReturned = RunOnUi([&] { ranOnUi = OnUiThread(); });
        workerDone = true;
    });
    // Joining straight away would deadlock: the worker waits for this thread to run its function,
    // so events must be processed until it is done.
    PumpWhile([&] { return !workerDone; });
    worker.join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return posted != 0; }));
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(blockingReturned);
    EXPECT_TRUE(ranOnUi);
    EXPECT_TRUE(RunOnUi([] {}));  // on the UI thread itself: runs directly
}

TEST(UiThread, WaitCursorDoesNotStack) {
    TestApp();
    ShowWaitCursor();
    ShowWaitCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // One restore undoes both calls above, and the further one below finds nothing to undo and
    // does no harm.
    RestoreCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    RestoreCursor();
}

TEST(SingleInstance, SecondClaimRaisesTheFirst) {
    TestApp();
    // The process number keeps test programs running at the same time from claiming each other's
    // key.
    const QString key = QStringLiteral("QarnAppTest%1").arg(getpid());
    SingleInstance first(key);
    ASSERT_EQ(first.Acquire(), SingleInstance::Claim::First);
    int raised = 0;
    QObject::connect(&first, &SingleInstance::RaiseRequested, [&] { ++raised; });
    {
        SingleInstance second(key);
        // The second claim fails and asks the first to come forward; that request reaches the
        // first object only when the event loop runs.
        EXPECT_EQ(second.Acquire(), SingleInstance::Claim::OtherRaised);
    }
    EXPECT_TRUE(ProcessEventsUntil([&] { return raised == 1; }));
}

// This test binary exports no shell: a library here finds none of it and goes on without.
TEST(Shell, AbsentFromAProgramThatDoesNotExportIt) {
    const QarnShellApi shell = QarnShell();
    EXPECT_EQ(shell.setStatusIcon, nullptr);
    EXPECT_EQ(shell.removeStatusIcon, nullptr);
    EXPECT_EQ(shell.messageBox, nullptr);
}

TEST(Zoom, LargestThatFits) {
    // Twice the window's height is 588, which is below 600, and still the answer is 1: the window
    // alone fitting is not enough. In the third case seven times the height is 2058, which leaves
    // 42 of 2100, and 7 is accepted.
    EXPECT_EQ(FittingZoom({800, 600}), 1);
    EXPECT_EQ(FittingZoom({1920, 1040}), 3);
    EXPECT_EQ(FittingZoom({3840, 2100}), 7);
    // Narrower than the 240 pixels of the unzoomed window, but the zoom does not go below 1.
    EXPECT_EQ(FittingZoom({200, 200}), 1);
}

}  // namespace

}  // namespace qarn::platform
