// kelvarn-loader takes no options: what Qt would read from the command line changes nothing,
// while QT_QPA_PLATFORM still chooses the platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace {

// Long enough for a refused start to have ended; the window, once up, runs on.
constexpr int StartUpMs = 3000;

struct LoaderRun {
  bool stillRunning = false;
  int exitCode = 0;
  QString errors;
};

LoaderRun StartLoader(const QStringList& arguments, const QString& platform) {
  QProcess loader;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  loader.setProcessEnvironment(environment);
  loader.start(QStringLiteral(KELVARN_LOADER), arguments);
  LoaderRun run;
  if (!loader.waitForStarted(StartUpMs)) {
    ADD_FAILURE() << "kelvarn-loader did not start: " << loader.errorString().toStdString();
    return run;
  }
  run.stillRunning = !loader.waitForFinished(StartUpMs);
  if (run.stillRunning) {
    loader.kill();
    loader.waitForFinished(StartUpMs);
  } else {
    run.exitCode = loader.exitCode();
  }
  run.errors = QString::fromLocal8Bit(loader.readAllStandardError());
  return run;
}

struct OptionCase {
  const char* name;
  QStringList arguments;
};

class QtOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(QtOptions, ChangeNothing) {
  const LoaderRun run = StartLoader(GetParam().arguments, QStringLiteral("offscreen"));
  EXPECT_TRUE(run.stillRunning) << "ended with " << run.exitCode << ": "
                                << run.errors.toStdString();
  // Qt names an option it read and could not use; an option it never saw leaves no trace.
  for (const QString& argument : GetParam().arguments) {
    if (argument.startsWith('-')) continue;
    EXPECT_FALSE(run.errors.contains(argument)) << run.errors.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, QtOptions,
                         ::testing::Values(OptionCase{"Platform", {"-platform", "nosuchplatform"}},
                                           OptionCase{"Style", {"-style", "nosuchstyle"}},
                                           OptionCase{"ReverseThenPlatform",
                                                      {"-reverse", "-platform", "nosuchplatform"}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(QtPlatformVariable, StillChoosesThePlatform) {
  const LoaderRun run = StartLoader({}, QStringLiteral("nosuchplatform"));
  EXPECT_FALSE(run.stillRunning);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.errors.contains(QStringLiteral("nosuchplatform"))) << run.errors.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
