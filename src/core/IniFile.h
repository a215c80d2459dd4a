#pragma once
// INI files with the semantics of Windows private-profile files: section and
// key names compare case-insensitively, values are trimmed and lose one pair
// of surrounding quotes, an updated key stays where it is, a new key goes to
// the end of its section and a new section to the end of the file; every
// line the program does not touch (comments, unknown keys) is written back
// byte for byte, line break included.
//
// Files brought over from Windows are often in the Windows-1251 code page:
// a name or value that is not valid UTF-8 is read as Windows-1251. What the
// program writes is UTF-8.
//
// A file keeps its own line breaks (CRLF or LF) on either system; a new
// file, or one without a line break yet, gets this system's (CRLF on
// Windows, as its own tools and the older program write INI files).
//
// The file is read whole by Load and written whole by Save, which replaces it
// crash-safely: a reset at any instant leaves the old file or the new one.
//
// An object is used from one thread at a time: lookups build a section's
// index when it is first asked for, reads included.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class TIniFile {
  public:
    explicit TIniFile(QString aFileName);

    const QString& FileName() const { return FFileName; }

    // Reads the file. A missing file reads as empty and is not an error;
    // returns false (with the reason in `aError`) only when it exists and
    // cannot be read; Save then refuses to replace it.
    bool Load(QString* aError = nullptr);
    // Parses `aBytes` as the file's content, as Load would.
    void LoadFromBytes(const QByteArray& aBytes);
    void LoadFromText(const QString& aText) { LoadFromBytes(aText.toUtf8()); }

    QString ReadString(const QString& aSection, const QString& aKey, const QString& aDefault) const;
    // Decimal or 0x-hexadecimal integers; anything else reads as the default.
    int ReadInteger(const QString& aSection, const QString& aKey, int aDefault) const;
    bool ValueExists(const QString& aSection, const QString& aKey) const;
    // Keys of a section in file order, as written in the file.
    QStringList ReadSection(const QString& aSection) const;
    // Names of the sections in file order, each once (as first written).
    QStringList ReadSections() const;

    void WriteString(const QString& aSection, const QString& aKey, const QString& aValue);
    void WriteInteger(const QString& aSection, const QString& aKey, int aValue);

    // True when a write changed the content since the last Load or Save.
    bool Modified() const { return FModified; }
    // Writes the file crash-safely when it was modified. Returns false with
    // the reason in `aError` when it cannot be written; the content stays in
    // memory, so a later Save can try again.
    bool Save(QString* aError = nullptr);
    // Saves give the file mode 0600: it holds a secret.
    void SetOwnerOnly(bool aValue) { FOwnerOnly = aValue; }

    // The content as Save writes it, and as text (each line decoded as read).
    QByteArray ToBytes() const;
    QString ToText() const;

    // Reads an integer the way the INI module does; exposed for the tests.
    static bool ParseInteger(const QString& aText, int& aValue);

  private:
    enum class TEol : char { None, Lf, CrLf };
    // A section's or key's name where it stands in its line, without the
    // blanks around it. An ASCII name compares as it stands: it is decoded
    // only when listed, and most names of a file never are.
    struct TName {
        qsizetype At = 0;
        qsizetype Length = 0; // 0: no name (a key line has one)
        // A name with bytes from 0x80 on: decoded, trimmed, in lower case,
        // as it is compared. Empty for an ASCII name.
        QString Lowered;
        bool Ascii() const { return Lowered.isEmpty(); }
    };
    struct TLine {
        QByteArray Bytes; // the line as it stands in the file, without its break
        TEol Eol = TEol::Lf;
        TName Name; // a key line's key; a header's section name
        // Where the raw text after '=' (untrimmed) starts in Bytes. It is
        // decoded when read: most values of a file are never asked for.
        qsizetype ValueAt = 0;
        bool IsKey() const { return Name.Length > 0; }
        QByteArrayView NameBytes() const {
            return QByteArrayView(Bytes).sliced(Name.At, Name.Length);
        }
        QString NameText() const;
        QString Value() const;
    };
    class TLookup;
    // A section's lines are a run of the file's lines, its header (if any)
    // right before them.
    struct TSection {
        bool HasHeader = false; // false for the lines before the first section
        int Begin = 0;          // its first line after the header
        int End = 0;            // after its last line
        // A short section is searched line by line; a long one (a day's
        // journal) gets an index of lowercased key -> first line holding it
        // (counted from Begin), built on its first lookup.
        mutable QHash<QString, int> Index;
        mutable bool Indexed = false;
    };

    // The first line of a section holding the key asked for; null if none.
    const TLine* FindKey(const TSection& aSection, const TLookup& aKey) const;
    const TLine& Header(const TSection& aSection) const { return FLines[aSection.Begin - 1]; }
    // The name between aBegin and aEnd of aLine, as a line holds it.
    static TName NameIn(QByteArrayView aLine, qsizetype aBegin, qsizetype aEnd);
    // A key=value line as the program writes it.
    static TLine KeyLine(const QString& aKey, const QString& aValue, TEol aEol);
    const TLine* Find(const QString& aSection, const QString& aKey) const;
    // The first section of the name asked for; -1 if none.
    int FindSection(const TLookup& aSection) const;
    int FindSection(const QString& aSection) const;

    QString FFileName;
    // The bytes last loaded. Lines read from them point into it (a written
    // line gets bytes of its own); it is never changed between loads.
    QByteArray FSource;
    std::vector<TLine> FLines; // every line of the file in order, headers too
    std::vector<TSection> FSections;
    // Lowercased name -> first section, built on the first lookup in a file
    // of many sections (a few are searched one by one).
    mutable QHash<QString, int> FSectionIndex;
    mutable bool FSectionsIndexed = false;
    static TEol NativeEol();
    TEol FEol; // for lines the program adds
    bool FBom = false;
    bool FModified = false;
    bool FUnreadable = false; // the last Load failed: Save must not replace the file
    bool FOwnerOnly = false;
};
