/*
 * Tests the exported shell functions against a real main window, calling them from worker threads
 * and from the user-interface thread. The fixture binds its window before each test and reaches
 * the functions through the table that QarnShell returns. Icon changes are posted, so the tests
 * pump events until the menu bar shows them. Message boxes block their caller, so AnswerNextBox
 * must be armed before the call that opens one.
 */
#include "app/shell_exports.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/gui/main_window.h"
#include "platform/gui/soft_key_bar.h"
#include "platform/gui/test_app.h"
#include "platform/gui/ui_thread.h"

namespace qarn::app {
namespace {

class ShellFixture : public ::testing::Test {
  protected:
    QApplication& app = platform::TestApp();
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
    QarnShellApi shell = QarnShell();

    void SetUp() override { BindShellWindow(&window); }
    // Unbinding comes before the fixture's window member is destroyed, so later tests do not start
    // from this window.
    void TearDown() override { BindShellWindow(nullptr); }

    // Runs work on a worker thread while this thread pumps messages, as the
    // program's cancel-and-wait loops do.
    void OnWorker(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        // Joining straight away would deadlock on a message box: the worker waits for this thread
        // to show it, and this thread would wait for the worker.
        platform::PumpWhile([&] { return !done; });
        worker.join();
    }
};

// Clicks the button of the next message box and notes what it showed.
void AnswerNextBox(QMessageBox::StandardButton button, QString* seen, QWidget** parent) {
    // A timer does the clicking because the call that opens the box does not return until it is
    // answered. The timer fires every 10 ms, passes over ticks with no box, and stops after its
    // first click. Both output pointers must stay valid until then.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        *seen = box->windowTitle() + "|" + box->text();
        *parent = box->parentWidget();
        // The texts and parent are noted before the click, which closes the box.
        box->button(button)->click();
        timer->stop();
        // Deferred deletion is needed because this code runs inside the timer's own signal.
        timer->deleteLater();
    });
    timer->start(10);
}

// Comparing addresses shows that the table leads to this program's own exports, not merely to some
// non-null functions.
TEST_F(ShellFixture, LibrariesFindTheFunctionsInTheProgram) {
    EXPECT_EQ(shell.setStatusIcon, &QarnShellSetStatusIcon);
    EXPECT_EQ(shell.removeStatusIcon, &QarnShellRemoveStatusIcon);
    EXPECT_EQ(shell.messageBox, &QarnShellMessageBox);
}

TEST_F(ShellFixture, StatusIconFromWorkerThread) {
    ASSERT_TRUE(shell.setStatusIcon && shell.removeStatusIcon);
    OnWorker([&] {
        shell.setStatusIcon(QARN_ICON_OWNER_GNSS, QARN_ICON_NO_FIX);
        shell.setStatusIcon(QARN_ICON_OWNER_GNSS, QARN_ICON_FIX);
        shell.setStatusIcon(QARN_ICON_OWNER_TRANSFER, QARN_ICON_TRANSFER_FAILED);
    });
    platform::SoftKeyBar* bar = window.MenuBar();
    // The transfer icon is set last, so once it shows, both earlier GNSS calls have run too. The
    // GNSS slot must then hold the second value, not the first.
    ASSERT_TRUE(platform::ProcessEventsUntil(
        [&] { return bar->StatusIcon(QARN_ICON_OWNER_TRANSFER) != 0; }));
    EXPECT_EQ(bar->StatusIcon(QARN_ICON_OWNER_GNSS), QARN_ICON_FIX);
    EXPECT_EQ(bar->StatusIcon(QARN_ICON_OWNER_TRANSFER), QARN_ICON_TRANSFER_FAILED);
    OnWorker([&] { shell.removeStatusIcon(QARN_ICON_OWNER_GNSS); });
    ASSERT_TRUE(
        platform::ProcessEventsUntil([&] { return bar->StatusIcon(QARN_ICON_OWNER_GNSS) == 0; }));
    // Removing one owner's icon must leave the other owner's in place.
    EXPECT_EQ(bar->StatusIcon(QARN_ICON_OWNER_TRANSFER), QARN_ICON_TRANSFER_FAILED);
}

TEST_F(ShellFixture, StatusIconNeverWaitsForTheUserInterfaceThread) {
    // The GPS library's reader thread sets the icon while the user-interface
    // thread joins that thread (closing the library): the call must return
    // without the user-interface thread dispatching anything.
    std::thread reader([&] { shell.setStatusIcon(QARN_ICON_OWNER_GNSS, QARN_ICON_CONNECTING); });
    // A plain join, unlike OnWorker, pumps no events, so this would hang if the call waited for
    // this thread.
    reader.join();
    EXPECT_EQ(window.MenuBar()->StatusIcon(QARN_ICON_OWNER_GNSS), 0) << "not carried out yet";
    ASSERT_TRUE(platform::ProcessEventsUntil([&] {
        return window.MenuBar()->StatusIcon(QARN_ICON_OWNER_GNSS) == QARN_ICON_CONNECTING;
    }));
    std::thread closer([&] { shell.removeStatusIcon(QARN_ICON_OWNER_GNSS); });
    closer.join();
    ASSERT_TRUE(platform::ProcessEventsUntil(
        [&] { return window.MenuBar()->StatusIcon(QARN_ICON_OWNER_GNSS) == 0; }));
}

TEST_F(ShellFixture, MessageBoxFromWorkerBlocksForTheAnswer) {
    ASSERT_TRUE(shell.messageBox);
    QString seen;
    QWidget* parent = nullptr;
    AnswerNextBox(QMessageBox::Yes, &seen, &parent);
    // Starts at a value that differs from the expected Yes, so the check below proves that the
    // answer came back to the worker.
    int32_t answer = 0;
    bool onWorker = false;
    OnWorker([&] {
        onWorker = !platform::OnUiThread();
        answer = shell.messageBox(u"Send the spectrum again?", u"Warning!",
                                  QARN_MB_YESNO | QARN_MB_ICONQUESTION);
    });
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(answer, QARN_ID_YES);
    EXPECT_EQ(seen, "Warning!|Send the spectrum again?");
    EXPECT_EQ(parent, &window);  // owned by the main window

    AnswerNextBox(QMessageBox::Ok, &seen, &parent);
    // The null caption becomes an empty title, hence nothing before the bar in the text expected
    // below.
    EXPECT_EQ(shell.messageBox(u"Connection error!", nullptr, QARN_MB_OK | QARN_MB_ICONERROR),
              QARN_ID_OK);  // from the user-interface thread itself
    EXPECT_EQ(seen, "|Connection error!");
}

TEST_F(ShellFixture, AfterTheWindowIsGoneNothingBreaks) {
    BindShellWindow(nullptr);
    OnWorker([&] { shell.setStatusIcon(QARN_ICON_OWNER_GNSS, QARN_ICON_FIX); });
    // Gives the posted icon call its chance to run, so the 0 below means it was dropped, not that
    // it is still waiting.
    QApplication::processEvents();
    EXPECT_EQ(window.MenuBar()->StatusIcon(QARN_ICON_OWNER_GNSS), 0);
    QString seen;
    // Starts non-null so that the null expected at the end shows a box was really seen without a
    // parent.
    QWidget* parent = &window;
    AnswerNextBox(QMessageBox::Cancel, &seen, &parent);
    EXPECT_EQ(shell.messageBox(u"Not data for sending!", u"Error!", QARN_MB_OKCANCEL),
              QARN_ID_CANCEL);
    EXPECT_EQ(parent, nullptr);
}

}  // namespace

}  // namespace qarn::app
