#pragma once
// Which folder holds config.ini, the day journals and the instance lock.
#include <QString>

enum class TDataFolderSource {
    CommandLine,      // --dir
    BesideExecutable, // the program runs from a folder of its own
    UserData          // installed in a system folder: the user's data folder
};

struct TDataFolderInputs {
    QString DirOption;                  // --dir as given; empty when not given
    QString WorkingDir;                 // a relative --dir is taken from here
    QString ExecutableDir;              // the folder of the running executable
    bool ExecutableDirIsSystem = false; // a folder packages install programs into
    bool ExecutableDirWritable = false;
    QString UserDataHome; // $XDG_DATA_HOME or ~/.local/share; empty when unknown
};

struct TDataFolder {
    QString Path; // absolute and clean
    TDataFolderSource Source = TDataFolderSource::BesideExecutable;
};

// --dir wins; else a program in a folder of its own keeps its files beside
// it; a program installed in a system folder, or in one this user cannot
// write, keeps them in the user's data folder ("vartek" under UserDataHome).
TDataFolder ChooseDataFolder(const TDataFolderInputs& aInputs);

// The first line of the event log: where the files are and why there.
QString DataFolderLogLine(const TDataFolder& aFolder);
