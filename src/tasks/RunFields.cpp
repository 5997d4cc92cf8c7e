#include "tasks/RunFields.h"

#include "platform/Translate.h"

namespace relayon {

std::vector<TRunField> MissingRunFields(const CopyTask &task)
{
    std::vector<TRunField> missing;
    if (task.VersionFile.trimmed().isEmpty())
        missing.push_back(TRunField::ExeFile);
    if (task.SetupFile.trimmed().isEmpty())
        missing.push_back(TRunField::SetupFile);
    return missing;
}

QString MissingRunFieldText(TRunField field)
{
    switch (field) {
    case TRunField::ExeFile:
        return tx("No exe file with version info is given in the task.");
    case TRunField::SetupFile:
        return tx("No setup file is given in the task.");
    }
    return QString();
}

} // namespace relayon
