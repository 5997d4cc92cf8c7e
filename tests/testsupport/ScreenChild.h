#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <string>

namespace relayon::test {

// A screen for the offscreen platform: its size in device pixels and the
// scale factor Qt applies to it.
struct TChildScreen {
    int width = 0;
    int height = 0;
    const char *scale = "1";
};

// The screen and the scale factor take effect only before QApplication
// exists, so a test that needs them runs its tests matching `filter` in a
// child process of this program on that screen. `caseValue` goes to the
// child in RELAYON_SCREEN_CASE, which also tells a child test that it is
// one. Fails the calling test unless the child passed exactly one test.
void RunOnScreen(const TChildScreen &screen, const char *filter, const QString &caseValue);

// Runs the tests of this program matching `filter` in a child process with
// `env`; fails the calling test, naming `name`, unless the child passed
// exactly one test.
void RunChildTest(const QProcessEnvironment &env, const char *filter, const std::string &name);

// The value a child got; empty in the parent.
QString ScreenCase();

} // namespace relayon::test
