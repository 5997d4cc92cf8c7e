#pragma once

class QFileDialog;

namespace relayon {

// Qt's file dialog writes dates and sizes as the system's locale does;
// this makes it write them as the program's chosen language does, like
// every other text in the dialog. Call before the dialog is shown.
void ShowFileDetailsInLanguage(QFileDialog &dialog);

} // namespace relayon
