#include "ui/SelectFtpDialog.h"

#include "platform/Translate.h"
#include "ui/WindowPlacement.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace relayon {

TSelectFtpDialog::TSelectFtpDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tx("Select target on FTP server"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    cbFtpServer = new QComboBox(this);
    cbFtpServer->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbFtpServer->setMinimumWidth(ScaledPixels(320, this));
    edSubDir = new QLineEdit(this);
    auto *serverLabel = new QLabel(tx("&FTP server:"), this);
    serverLabel->setBuddy(cbFtpServer);
    auto *dirLabel = new QLabel(tx("Remote &subdirectory"), this);
    dirLabel->setBuddy(edSubDir);

    auto *buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(tx("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tx("Cancel"), QDialogButtonBox::RejectRole);
    OKBtn->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cbFtpServer, &QComboBox::currentIndexChanged, this,
            [this](int index) { OKBtn->setEnabled(index >= 0); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(serverLabel);
    layout->addWidget(cbFtpServer);
    layout->addSpacing(ScaledPixels(6, this));
    layout->addWidget(dirLabel);
    layout->addWidget(edSubDir);
    layout->addSpacing(ScaledPixels(6, this));
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    KeepOnScreen(this);
}

// When it returns false, FtpID and SubDir are left unchanged.
bool TSelectFtpDialog::Execute(const QList<TFtpServerItem> &FtpList, qint32 &FtpID, QString &SubDir)
{
    m_servers = FtpList;
    cbFtpServer->clear();
    int selected = -1;
    for (int i = 0; i < m_servers.size(); ++i) {
        cbFtpServer->addItem(m_servers[i].text);
        // The first match wins: with IDs 4, 7, 7 and FtpID 7, row 1 is selected.
        if (selected < 0 && m_servers[i].id == FtpID)
            selected = i;
    }
    // Adding the first item to an empty combo box selects it, so an unknown ID needs this explicit
    // -1 to show no server.
    cbFtpServer->setCurrentIndex(selected);
    // No signal comes when the index does not change, as with an empty list in a new dialog, so OK
    // is set directly.
    OKBtn->setEnabled(selected >= 0);
    edSubDir->setText(SubDir);
    cbFtpServer->setFocus();
    if (exec() != QDialog::Accepted)
        return false;
    const int index = cbFtpServer->currentIndex();
    // Guards the lookup below, since a combo box without a selection reports -1.
    if (index < 0 || index >= m_servers.size())
        return false;
    FtpID = m_servers[index].id;
    SubDir = edSubDir->text();
    return true;
}

} // namespace relayon
