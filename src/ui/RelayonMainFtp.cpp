// The main window's FTP servers and FTP targets.

#include "ui/RelayonMain.h"

#include "ftp/FtpRemoteTarget.h"
#include "platform/Translate.h"
#include "ui/FtpDialog.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

// Selects `row`, or the last entry when `row` is past the end.
void selectRowOrLast(QListWidget *list, int row)
{
    // With row 3 removed from four entries, min(3, 2) picks row 2, the new last one; with row 1
    // removed, row 1 stays and is now the entry that moved up. An empty list is left alone.
    if (list->count() > 0)
        list->setCurrentRow(std::min(row, list->count() - 1));
}

// The way of logging in, as the server dialog names it.
QString sshAuthCaption(TSshAuth auth)
{
    switch (auth) {
    case TSshAuth::KeyFile: return txd("Private key file");
    case TSshAuth::Agent: return txd("SSH agent");
    case TSshAuth::Password: break;
    }
    return txd("Password");
}

} // namespace

// An absolute remote directory ("/pub") would give the entry a double slash
// after the port.
QString TMainForm::serverText(const TFtpSettings &server) const
{
    QString directory = server.FtpPar.Directory;
    while (directory.startsWith(u'/'))
        directory.remove(0, 1);
    return FtpServerUrl(server.FtpPar, false) + u'/' + directory;
}

// Empty for a target whose server is not in the list.
QString TMainForm::targetText(const TVarField &target) const
{
    // The lookup goes by the server's ID and not by its row, so a target keeps its server when
    // other servers are removed and the rows shift.
    const TFtpSettings *server = m_task.resolveServer(target.serverId);
    if (!server)
        return {};
    QString text = serverText(*server);
    if (!target.subFolder.isEmpty()) {
        // Exactly one slash is wanted at the joint: a server text ending in "x/" and one ending in
        // "x" both give "x/sub" for the subfolder "sub".
        if (!text.endsWith(u'/'))
            text += u'/';
        text += target.subFolder;
    }
    return text;
}

void TMainForm::showServerList()
{
    // Without the blocker a change of the current row would run lbFtpServerClick while the list is
    // half filled. The details are brought up to date once, after the last entry.
    const QSignalBlocker blocker(lbFtpServer);
    lbFtpServer->clear();
    for (const TFtpSettings &server : m_task.FtpServers)
        lbFtpServer->addItem(serverText(server));
    showServerDetails();
}

void TMainForm::showServerDetails()
{
    const int row = lbFtpServer->currentRow();
    const TFtpSettings *server = row >= 0 && size_t(row) < m_task.FtpServers.size() ? &m_task.FtpServers[size_t(row)]
                                                                                    : nullptr;
    const TFtpParams par = server ? server->FtpPar : TFtpParams();
    edServer->setText(par.Host);
    edPort->setText(server ? QString::number(par.Port) : QString());
    edUser->setText(par.Username);
    edDir->setText(par.Directory);
    // SFTP has neither TLS nor a passive mode; its log-in is what differs.
    const bool sftp = par.Protocol == TServerProtocol::Sftp;
    laPass->setVisible(server && !sftp && par.Passive);
    if (!server)
        laStatus->clear();
    else if (sftp)
        laStatus->setText(tx("SSH log-in: ") + u'\n' + sshAuthCaption(par.SshAuth));
    else
        laStatus->setText(tx("Secure mode: ") + u'\n' + SecureModeCaption(par.SecureMode));
}

void TMainForm::lbFtpServerClick()
{
    showServerDetails();
}

void TMainForm::btnAddFtpServerClick()
{
    TFtpSettings server = NewFtpSettings(m_task.newServerId());
    if (!m_ftpDialog->Execute(server.FtpPar, false, FtpTlsUsable(), false))
        return;
    m_task.FtpServers.push_back(server);
    lbFtpServer->addItem(serverText(server));
    lbFtpServer->setCurrentRow(lbFtpServer->count() - 1);
    showServerDetails();
    rgLevelClick();
}

// The dialog works on a copy: Cancel leaves the server as it was.
void TMainForm::lbFtpServerDblClick()
{
    const int row = lbFtpServer->currentRow();
    if (row < 0 || !lbFtpServer->item(row)->isSelected())
        return;
    TFtpParams par = m_task.FtpServers[size_t(row)].FtpPar;
    if (!m_ftpDialog->Execute(par, false, FtpTlsUsable(), false))
        return;
    m_task.FtpServers[size_t(row)].FtpPar = par;
    lbFtpServer->item(row)->setText(serverText(m_task.FtpServers[size_t(row)]));
    showServerDetails();
    renewTargetTexts();
    rgLevelClick();
}

// The targets and pages that use the server go with it, so the task keeps
// no reference to a server it no longer has; the question names them.
void TMainForm::btnRemFtpServerClick()
{
    const int row = lbFtpServer->currentRow();
    const bool selected = row >= 0 && lbFtpServer->item(row)->isSelected();
    // The users are collected before the question is asked, because their number decides its
    // wording: a plain question for an unused server, a list of names otherwise.
    const QStringList users = selected ? serverUsers(m_task.FtpServers[size_t(row)].ID) : QStringList();
    const QString question = users.isEmpty()
        ? tx("Remove selected FTP server from list?")
        : tx("The selected FTP server is used by:") + u"\r\n"_s + users.join(u"\r\n"_s) + u"\r\n\r\n"_s
            + tx("Remove the server and these entries from the lists?");
    if (!confirmBelow(question, btnRemFtpServer) || !selected)
        return;
    // The ID is copied out first; the entry is erased below, and the targets and pages are then
    // filtered by this value.
    const qint32 id = m_task.FtpServers[size_t(row)].ID;
    {
        // Between takeItem and erase the list is one entry shorter than the vector. A row change
        // in that moment would show the details of the wrong server, so the signals wait until
        // both agree.
        const QSignalBlocker blocker(lbFtpServer);
        delete lbFtpServer->takeItem(row);
        m_task.FtpServers.erase(m_task.FtpServers.begin() + row);
        selectRowOrLast(lbFtpServer, row);
    }
    std::erase_if(m_task.FtpTargets, [id](const FtpTargetEntry &entry) { return entry.Target.serverId == id; });
    std::erase_if(m_task.HtmlPages, [id](const HtmlPageEntry &entry) { return entry.Target.serverId == id; });
    // listCheckToggled ignores item changes while m_filling is set, so refilling the lists cannot
    // be taken for the user's clicks on check marks.
    m_filling = true;
    showTargetList();
    showHtmlList();
    m_filling = false;
    showServerDetails();
    rgLevelClick();
}

// The FTP targets and HTML pages that use server `id`, as the lists show
// them, each with its kind.
QStringList TMainForm::serverUsers(qint32 id) const
{
    QStringList users;
    for (const FtpTargetEntry &entry : m_task.FtpTargets)
        if (entry.Target.serverId == id)
            users << u"  "_s + tx("FTP target") + u": "_s + targetText(entry.Target);
    for (const HtmlPageEntry &page : m_task.HtmlPages)
        if (page.Target.serverId == id)
            users << u"  "_s + tx("HTML page") + u": "_s + QFileInfo(page.Template).fileName();
    return users;
}

// The texts of the targets and pages whose server still exists; a dangling
// reference keeps the text it had.
void TMainForm::renewTargetTexts()
{
    // setText on an item of lbFtp emits itemChanged, which is also the signal for a toggled mark;
    // the flag keeps the two apart. Rows index the task's vectors directly, so both must have the
    // same order.
    m_filling = true;
    for (int row = 0; row < lbFtp->count(); ++row)
        if (m_task.resolveServer(m_task.FtpTargets[size_t(row)].Target.serverId))
            lbFtp->item(row)->setText(targetText(m_task.FtpTargets[size_t(row)].Target));
    for (int row = 0; row < lvHtml->topLevelItemCount(); ++row)
        if (m_task.resolveServer(m_task.HtmlPages[size_t(row)].Target.serverId))
            lvHtml->topLevelItem(row)->setText(1, targetText(m_task.HtmlPages[size_t(row)].Target));
    m_filling = false;
}

void TMainForm::btnAddFtpTargetClick()
{
    const int server = lbFtpServer->currentRow();
    // The server current on the FTP page is offered first; with none current the ID starts as 0.
    TVarField target{server >= 0 ? m_task.FtpServers[size_t(server)].ID : 0, QString()};
    if (!chooseTarget(target))
        return;
    // A new target starts unmarked in the task and in its row alike; the two values have to match.
    m_task.FtpTargets.push_back({target, false});
    lbFtp->addItem(CheckListItem(targetText(target), false));
    lbFtp->setCurrentRow(lbFtp->count() - 1);
    rgLevelClick();
}

void TMainForm::lbFtpDblClick()
{
    const int row = lbFtp->currentRow();
    if (row < 0 || !lbFtp->item(row)->isSelected())
        return;
    // This is a reference into the task, so chooseTarget edits the entry itself. It writes only
    // after the dialog was accepted, which leaves the entry unchanged on Cancel.
    TVarField &target = m_task.FtpTargets[size_t(row)].Target;
    if (!chooseTarget(target))
        return;
    m_filling = true;
    lbFtp->item(row)->setText(targetText(target));
    lbFtp->item(row)->setToolTip(lbFtp->item(row)->text());
    m_filling = false;
    rgLevelClick();
}

void TMainForm::btnRemFtpTargetClick()
{
    if (!confirmBelow(tx("Remove selected FTP target from list?"), btnRemFtpTarget))
        return;
    const int row = lbFtp->currentRow();
    if (row < 0 || !lbFtp->item(row)->isSelected())
        return;
    // takeItem hands the item over to the caller, hence the delete. The same row is then erased
    // from the vector, which keeps later rows and entries in step.
    delete lbFtp->takeItem(row);
    m_task.FtpTargets.erase(m_task.FtpTargets.begin() + row);
    selectRowOrLast(lbFtp, row);
    showServerDetails();
    rgLevelClick();
}

} // namespace relayon
