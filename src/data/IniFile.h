// INI documents: a document is read whole (from the save area when the file
// is there, else from the bundle), changed in memory and written back whole
// into the save area when it is serialised while dirty. Game code has one
// open document at a time (the Ini_* functions behind the ini_* builtins);
// the runner reads "options.ini" with the same class.
//
// The format as parsed: "[name]" starts a section, "key=value" adds a key;
// ';' and '#' start comments; keys before the first section are ignored;
// values may be quoted with " or '. Sections and keys are kept in reverse
// order of the text, and lookups take the first match, so a name given twice
// reads as its last occurrence. Serialising writes "[name]" and key="value"
// lines ended by CR LF, nothing escaped; a value holding a double quote is
// written in single quotes, one holding both kinds bare. A write that the
// file could not give back as it stands is refused: a CR or LF anywhere
// (it would split the line), a section name holding ']', a key name holding
// '=' or starting or ending as the parser would trim or skip, a value no form
// carries.
#pragma once
#include <deque>
#include <string>

class IniFile {
public:
    struct Key {
        std::string name;
        std::string value;
    };
    struct Section {
        std::string name;
        std::deque<Key> keys;
    };

    // A document bound to a file name, parsed from the file when it can be
    // read (else without sections). readNow only decides when the file is
    // read; the result is the same.
    IniFile(const char* fileName, bool readNow);
    // A document without file name and without sections; never written.
    IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Parses a copy of the text, adding to what the document holds.
    void SetText(const char* text, size_t length);

    Section* FindSection(const char* section);
    Key* FindKey(const char* section, const char* key);
    // The value, or defaultValue when the key is absent.
    const char* ReadString(const char* section, const char* key, const char* defaultValue);

    // Stores the value (a null value as ""); the section "SYSTEM_COMMAND"
    // stores nothing and with key "INI_FILE_FLUSH" and value "NOW" serialises
    // at once. False for a missing section or key name, or one of the three
    // that the serialised text would not give back.
    bool WriteKey(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);

    // The document as text; written to its file first when dirty and named
    // (the dirty flag is cleared by the attempt).
    std::string Serialise();

    const std::deque<Section>& Sections() const { return m_sections; }
    bool Dirty() const { return m_dirty; }
    bool HasFileName() const { return m_hasFileName; }
    const std::string& FileName() const { return m_fileName; }
    // Line feeds passed while parsing.
    int LineCount() const { return m_lineCount; }

private:
    void Parse(const char* text, size_t length);

    std::string m_fileName;
    bool m_hasFileName = false;
    std::deque<Section> m_sections;
    int m_lineCount = 0;
    bool m_dirty = false;
};

// ---------------------------------------------------------------- the open document

// ini_open: a null or empty name does nothing; otherwise the open document
// is closed (serialised, then dropped) and the file opened.
void Ini_Open(const char* fileName);
// ini_open_from_string: as Ini_Open, with a document parsed from the text
// (null counts as "").
void Ini_OpenFromString(const char* text);
// ini_close: the open document's text ("" when none is open); the document is dropped.
std::string Ini_Close();
// The open document, or null.
IniFile* Ini_Current();

// The reading, writing and deleting operations of the open document. Without
// one they raise "Trying to read from undefined INI file", "Trying to write
// to undefined INI file" or "Trying to change undefined INI file" and then
// answer as for an absent key (false).
bool Ini_Read(const char* section, const char* key, std::string* value);
double Ini_ReadReal(const char* section, const char* key, double defaultValue);
bool Ini_KeyExists(const char* section, const char* key);
bool Ini_SectionExists(const char* section);
bool Ini_WriteString(const char* section, const char* key, const char* value);
// The number written as "%f" (1500 as 1500.000000).
bool Ini_WriteReal(const char* section, const char* key, double value);
bool Ini_KeyDelete(const char* section, const char* key);
bool Ini_SectionDelete(const char* section);
// The number a value reads as: leading blanks skipped, the longest numeric
// prefix, 0 when there is none.
double Ini_ValueToReal(const char* value);
