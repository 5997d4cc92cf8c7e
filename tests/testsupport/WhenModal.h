#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace relayon::test {

// Calls `answer` with the modal dialog of type T once it is up. Should it
// not come, whatever is modal is closed so that the test cannot hang; a
// dialog that may rightly stay away is `mustAppear = false`.
template <typename T>
void WhenModal(std::function<void(T *)> answer, int triesLeft = 150, bool mustAppear = true)
{
    QTimer::singleShot(20, [answer, triesLeft, mustAppear] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<T *>(modal); dialog && dialog->isVisible()) {
            answer(dialog);
            return;
        }
        if (triesLeft > 0) {
            WhenModal<T>(answer, triesLeft - 1, mustAppear);
            return;
        }
        if (!mustAppear)
            return;
        ADD_FAILURE() << "no " << T::staticMetaObject.className() << " appeared";
        if (auto *other = qobject_cast<QDialog *>(modal))
            other->reject();
    });
}

} // namespace relayon::test
