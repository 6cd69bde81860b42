// The program as a user starts it: options, version and the single instance.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

namespace qarn::app {

namespace {

// With the variable unset this becomes "/QarnIdentify", and the fixture's check for the file stops
// the test.
QString Program() {
    return qEnvironmentVariable("QARN_BIN_DIR") + "/QarnIdentify";
}

// An exit code of -1 means that the program did not start or did not finish in time, -2 that it
// crashed; other values are its own exit status.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome RunProgram(const QStringList& arguments, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(Program(), arguments);
    Outcome run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to be gone before the process object is destroyed.
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

class ProgramFixture : public ::testing::Test {
  protected:
    QTemporaryDir runtime;
    // A copy of the test's own environment: changes reach the programs started with it, not the
    // test itself.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    void SetUp() override {
        ASSERT_TRUE(QFileInfo::exists(Program())) << Program().toStdString();
        ASSERT_TRUE(runtime.isValid());
        // A runtime directory is expected to be accessible to its owner alone.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The single instance socket is created here, so a copy the user has running elsewhere
        // does not interfere.
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // No Bluetooth of this machine, no sound card, and the data in the test's folder.
        env.insert("QARN_BLUETOOTH", "emulator");
        env.insert("QARN_TONE_DEVICE", "null");
    }

    // The fixture does not create the "data" folder; the first start has to cope with its absence.
    QStringList WithData(QStringList arguments) const {
        return arguments << "--data-dir" << runtime.filePath("data");
    }
};

TEST_F(ProgramFixture, VersionAndHelpOnAnyPlatform) {
    // Qt ends a program that asks for an unknown platform, so success with the second name shows
    // that these options are answered before Qt starts.
    for (const char* platform : {"offscreen", "no-such-platform"}) {
        env.insert("QT_QPA_PLATFORM", platform);
        const Outcome version = RunProgram({"--version"}, env);
        EXPECT_EQ(version.exitCode, 0) << platform;
        EXPECT_EQ(version.out, "QarnIdentify 3.9\n");
        const Outcome help = RunProgram({"--help"}, env);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.contains("--zoom N")) << help.out.toStdString();
    }
}

TEST_F(ProgramFixture, BadZoomIsRefused) {
    // In turn: no value, a value too small, a number with trailing text, and one too large in the
    // form with an equals sign.
    for (const QStringList& args : {QStringList{"--zoom"}, QStringList{"--zoom", "0"},
                                    QStringList{"--zoom", "2x"}, QStringList{"--zoom=99"}}) {
        const Outcome run = RunProgram(args, env);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("--zoom")) << run.err.toStdString();
    }
}

TEST_F(ProgramFixture, UnknownOptionsEndWithStatusTwo) {
    env.insert("QT_QPA_PLATFORM", "no-such-platform");
    // The first and last are refused while the command line is parsed, the middle two by the check
    // of the Bluetooth options. The instrument list is parsed only for the emulator backend, which
    // the fixture's environment selects.
    for (const QStringList& args :
         {QStringList{"--frobnicate"}, QStringList{"--bluetooth=smoke-signals"},
          QStringList{"--emulator-instruments=no-equals-sign"}, QStringList{"--data-dir"}}) {
        const Outcome run = RunProgram(args, env);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith("QarnIdentify: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("--help")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST_F(ProgramFixture, SecondStartRaisesTheFirstAndEnds) {
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(Program(), WithData({"--zoom", "2"}));
    ASSERT_TRUE(first.waitForStarted(30000));
    // The first program is up once its socket is there.
    const QString socket =
        QDir(runtime.path()).filePath(QStringLiteral("QarnApp-%1.socket").arg(getuid()));
    // Up to 600 rounds of 50 ms, so at most about 30 seconds, and no longer than the start takes.
    for (int i = 0; i < 600 && !QFileInfo::exists(socket); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(socket));

    const Outcome second = RunProgram(WithData({}), env);
    // Finding a running instance is no error: the frame declines to start and the program returns
    // 0.
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // Killed outright, the first program cannot clean up after itself, which sets up the case
    // below.
    first.kill();
    first.waitForFinished(30000);
    // A lock left behind by a program that died is taken over by the next start.
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(Program(), WithData({"-platform", "offscreen"}));
    ASSERT_TRUE(third.waitForStarted(30000));
    // Here the timeout is the wanted result: false means that the program still runs after 1.5
    // seconds.
    EXPECT_FALSE(third.waitForFinished(1500)) << "the third start ended instead of running";
    EXPECT_TRUE(QFileInfo::exists(runtime.filePath("data/IniSetting.ini")))
        << "the data folder of --data-dir holds the settings";
    third.kill();
    third.waitForFinished(30000);
}

TEST_F(ProgramFixture, ASignalEndsTheProgramInOrderAndKeepsTheSettings) {
    const QString socket =
        QDir(runtime.path()).filePath(QStringLiteral("QarnApp-%1.socket").arg(getuid()));
    const QString settings = runtime.filePath("data/IniSetting.ini");
    // Each signal gets a fresh start in the same folders, so a round must leave nothing behind
    // that the next would mistake for its own.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(Program(), WithData({}));
        ASSERT_TRUE(program.waitForStarted(30000));
        // Up: the window is there and the settings were read (and written, on a first start).
        for (int i = 0; i < 600 && !(QFileInfo::exists(socket) && QFileInfo::exists(settings)); ++i)
            QThread::msleep(50);
        // Both files can exist a moment before the start is complete; the pause lets it settle.
        QThread::msleep(200);
        // Removed while the program runs, so the file can exist afterwards only if it is written
        // again on the way out.
        ASSERT_TRUE(QFile::remove(settings)) << signalNumber;
        ::kill(pid_t(program.processId()), signalNumber);
        ASSERT_TRUE(program.waitForFinished(30000)) << signalNumber;
        // A signal left to its default action would count as a crash; a normal exit shows that the
        // program handled it.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signalNumber;
        EXPECT_EQ(program.exitCode(), 0) << signalNumber;
        EXPECT_TRUE(QFileInfo::exists(settings)) << "the settings are written at the end";
        // Waits up to 5 seconds for the socket to disappear, as the next round takes its presence
        // for a finished start.
        for (int i = 0; i < 100 && QFileInfo::exists(socket); ++i)
            QThread::msleep(50);
    }
}

TEST_F(ProgramFixture, AnUnusableDataFolderIsAlsoReportedOnStandardError) {
    // A plain file in the place of a parent folder: no folder can be created below it, whatever
    // the user's rights.
    QFile plain(runtime.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(Program(), {"--data-dir", runtime.filePath("plain/data")});
    ASSERT_TRUE(program.waitForStarted(30000));
    QByteArray err;
    // Output may arrive in pieces, so it is collected until the path shows up. A wait that times
    // out is just another round.
    for (int i = 0; i < 600 && !err.contains("plain/data"); ++i) {
        program.waitForReadyRead(50);
        err += program.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("QarnIdentify: the data folder cannot be used as it should:"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("plain/data")) << err.toStdString();
    // The test does not expect the program to end by itself after the report.
    program.kill();
    program.waitForFinished(30000);
}

}  // namespace

}  // namespace qarn::app
