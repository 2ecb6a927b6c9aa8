#include "widgets/problem_text.h"

#include <QDateTime>

#include "platform/problems/system_reason.h"
#include "widgets/file_text.h"

namespace klas {

namespace {

QString systemWords(const char* step, const Problem& problem) {
    // The system's words are its own, not in the files' code page.
    return QString::fromLatin1(step) + QStringLiteral(": ") +
           QString::fromUtf8(systemReason(problem));
}

QString notAFileWords(FileType type) {
    switch (type) {
        case FileType::Folder:
            return QStringLiteral("it is a folder, not a file");
        case FileType::Fifo:
            return QStringLiteral("it is a FIFO (named pipe), not a regular file");
        case FileType::Socket:
            return QStringLiteral("it is a socket, not a regular file");
        case FileType::Device:
            return QStringLiteral("it is a device, not a regular file");
        case FileType::Other:
            break;
    }
    return QStringLiteral("it is not a regular file");
}

}  // namespace

std::optional<QString> fileProblemWords(const Problem& problem) {
    const auto kind = problem.kind.as<ProblemKind>();
    if (!kind) return std::nullopt;  // another layer's kind, which the window names itself
    using K = ProblemKind;
    switch (*kind) {
        case K::CannotOpen:
            return systemWords("cannot open", problem);
        case K::CannotRead:
            return systemWords("cannot read", problem);
        case K::CannotReadLink:
            return systemWords("cannot read the link", problem);
        case K::CannotFollowLink:
            return systemWords("cannot follow the link", problem);
        case K::CannotCreateFolder:
            return systemWords("cannot create the folder", problem);
        case K::MayNotBeWritten:
            return systemWords("the file may not be written", problem);
        case K::CannotCreateNewFile:
            return systemWords("cannot create a new file beside it", problem);
        case K::CannotWrite:
            return systemWords("cannot write", problem);
        case K::CannotWriteToDisk:
            return systemWords("cannot write to disk", problem);
        case K::CannotKeepOwner:
            return systemWords("cannot give the new file the old one's owner and mode", problem);
        case K::CannotKeepAccessRights:
            return systemWords("cannot give the new file the old one's access rights (ACL)",
                               problem);
        case K::CannotReplace:
            return systemWords("cannot replace the file", problem);
        case K::NewFileRemoved:
            return QStringLiteral(
                "the new file written beside it was removed by another program (a virus "
                "scanner, perhaps) before it could take the data file's place, which is as it "
                "was");
        case K::FolderNotSynced:
            return systemWords("the folder could not be written to disk", problem);
        case K::CannotLock:
            return systemWords("cannot lock the folder for saving", problem);
        case K::FolderIsAFile:
            return QStringLiteral("%1 is a file, not a folder").arg(pathText(problem.path));
        case K::FolderReplaced:
            return QStringLiteral(
                       "the folder %1 is not the one the data file was read from: it was "
                       "removed, or another disk stands in its place (a USB stick taken out, "
                       "or another one put in). Nothing was written into it. Put back the "
                       "disk that the data file was read from")
                .arg(pathText(problem.path));
        case K::NotOnDisk:
            return QStringLiteral(
                "what was written could not be read back from the disk as it was written: "
                "the disk or stick may be failing. Nothing was replaced; save onto another "
                "disk");
        case K::CannotReadBack:
            return systemWords("cannot read the new file back from the disk to check it", problem) +
                   QStringLiteral(". Nothing was replaced");
        case K::PathTooLong:
            return QStringLiteral(
                       "its path is %1 bytes long, too long for a save to write a new file "
                       "beside it within the system's limit of %2 bytes. Move the data folder "
                       "to a shorter path")
                .arg(QString::number(problem.path.native().size()),
                     QString::number(problem.number));
        case K::NotAFile:
            return notAFileWords(problem.fileType);
        case K::TooLarge:
            return QStringLiteral(
                       "it is larger than the %1 bytes that a file of 30 records can take")
                .arg(problem.number);
        case K::SaveLockTimeout: {
            QString text = QStringLiteral("another program kept saving into the folder for %1 %2")
                               .arg(QString::number(problem.number),
                                    problem.number == 1 ? QStringLiteral("second")
                                                        : QStringLiteral("seconds"));
            if (problem.holder) {
                text += QStringLiteral(
                            ": %1. Should that program or computer have stopped in the middle "
                            "of its save, its lock is taken over %2 minutes after it began")
                            .arg(lockHolderWords(*problem.holder),
                                 QString::number(kLongestSave.count()));
            }
            return text;
        }
        case K::FileKeptChanging:
            return QStringLiteral(
                       "another program kept changing the file while it was being saved "
                       "(%1 tries)")
                .arg(problem.number);
        case K::PastEnd:
            return QStringLiteral("reading past the end of the file");
    }
    return std::nullopt;
}

QString lockHolderWords(const LockHolder& holder) {
    const QString begun = QDateTime::fromSecsSinceEpoch(holder.since)
                              .toLocalTime()
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringLiteral("the save of %1 on the computer %2 (process %3), begun %4")
        .arg(QString::fromUtf8(holder.user), QString::fromUtf8(holder.host),
             QString::number(holder.pid), begun);
}

QString withPlace(const Problem& problem, const QString& words) {
    // Its words name the folder already.
    if (problem.kind == AnyProblemKind(ProblemKind::FolderIsAFile) ||
        problem.kind == AnyProblemKind(ProblemKind::FolderReplaced)) {
        return words;
    }
    QString text = pathText(problem.path);
    if (problem.line > 0) {
        text += (text.isEmpty() ? QStringLiteral("line %1") : QStringLiteral(", line %1"))
                    .arg(problem.line);
    }
    if (!words.isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral(": ")) + words;
    return text;
}

}  // namespace klas
