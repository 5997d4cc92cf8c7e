#pragma once

#include "tasks/IniFile.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace relayon::test {

// A window that keeps its place in the settings, made afresh as a new start
// of the program makes it, with the calls that save and load its place.
struct PlacedWindowKind {
    const char *name;
    std::function<std::unique_ptr<QWidget>()> make;
    std::function<void(QWidget *, TIniFile &)> save;
    std::function<void(QWidget *, const TIniFile &)> load;
};

// Every such window but the main one, which a test opens through its start.
const std::vector<PlacedWindowKind> &PlacedWindowKinds();

} // namespace relayon::test
