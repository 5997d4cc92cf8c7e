#pragma once

#include <QString>

#include <stdexcept>

namespace relayon {

// A file that a step must read or write failed on the way. The run ends
// cleanly on it: the error is logged and the run reports failure.
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace relayon
