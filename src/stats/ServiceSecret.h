#pragma once
// The statistics service's password at rest: config.ini holds it sealed
// with this user's key (see platform/SecretStore.h), so that the file can be
// copied, posted or read by someone else without giving it away.
#include <QString>
#include <optional>

// Marks a sealed value; anything else is a password typed in by hand.
inline const QString cSealedPrefix = QStringLiteral("sealed:");

enum class TServicePassState {
    Empty,
    Plain,      // typed into the file by hand: to be sealed
    Sealed,     // opened with this user's key
    Unreadable, // sealed with a key this user does not have
    // Protected by the Windows program for its own user (DPAPI): only that
    // Windows account can open it. Never on Windows, where it opens as
    // Sealed or is Unreadable.
    WindowsProtected,
};

struct TServicePass {
    TServicePassState State = TServicePassState::Empty;
    QString Plain; // the password to send; empty unless Plain or Sealed
    QString Error; // why a sealed value cannot be opened
};

// Whether the value is a password the Windows program protected for its
// user: the base64 of a DPAPI blob, which always opens with the same
// version and provider bytes ("AQAAANCMnd8B...").
bool IsWindowsProtectedPass(const QString& aStored);

// What config.ini's value stands for.
TServicePass OpenServicePass(const QString& aStored);
// The value to store for `aPlain` ("sealed:" + base64; on Windows the bare
// base64 of the DPAPI blob); empty for an empty
// password. Returns nullopt with the reason when it cannot be sealed.
std::optional<QString> SealServicePass(const QString& aPlain, QString* aError = nullptr);
