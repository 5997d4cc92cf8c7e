#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace relayon {

// One server of a task as the target dialog lists it.
struct TFtpServerItem {
    QString text; // the list text of the server
    qint32 id = 0;
};

// Picks a server of the task and a remote subfolder for an FTP target or an
// HTML page entry. OK is enabled only while a server is selected.
class TSelectFtpDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSelectFtpDialog(QWidget *parent = nullptr);

    // Selects the first server whose ID is `FtpID` (none when no server
    // has it). On OK `FtpID` and `SubDir` (as typed) take the choice.
    bool Execute(const QList<TFtpServerItem> &FtpList, qint32 &FtpID, QString &SubDir);

    QComboBox *cbFtpServer = nullptr;
    QLineEdit *edSubDir = nullptr;
    QPushButton *OKBtn = nullptr;

private:
    QList<TFtpServerItem> m_servers;
};

} // namespace relayon
