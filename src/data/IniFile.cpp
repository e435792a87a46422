/*
 * Parses INI text into sections and keys, edits them, and writes them back in a form the parser
 * reads the same way. IniParser walks a string_view with a single position and pushes each section
 * and key to the front of its deque, so both are held, searched and serialised in reverse of their
 * order in the text. WriteKey refuses names and values that would not read back, and Serialise
 * saves only a dirty document that was given a file name. One open document lives in s_state; the
 * Ini_ functions act on it, and opening another serialises the previous one first.
 */
#include "data/IniFile.h"

#include "core/ModuleStates.h"
#include "data/FileSandbox.h"
#include "script/RuntimeError.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// The four ASCII blanks the parser skips; any other whitespace counts as text.
bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// How a value is written so that the parser gives it back as it stands: in
// double quotes as a rule; a value holding a double quote in single quotes;
// one holding both bare, which the parser takes up to a comment or the line
// end with trailing blanks dropped. None when no form gives it back.
enum class ValueForm {
    DoubleQuoted,
    SingleQuoted,
    Bare,
    None
};

// Examples: abc is DoubleQuoted, say "hi" is SingleQuoted, and it's "x" (holding both quotes) is
// Bare unless it holds ';' or '#', starts with a blank or quote, or ends with a space or tab.
ValueForm FormOf(std::string_view value)
{
    // Values end at the line end when parsed, so a CR or LF can never come back.
    if (value.find_first_of("\r\n") != std::string_view::npos) return ValueForm::None;
    if (value.find('"') == std::string_view::npos) return ValueForm::DoubleQuoted;
    if (value.find('\'') == std::string_view::npos) return ValueForm::SingleQuoted;
    // Holding both quotes, the value is not empty.
    const bool bare = value.find_first_of(";#") == std::string_view::npos && !IsBlank(value.front()) &&
        value.front() != '"' && value.front() != '\'' && value.back() != ' ' && value.back() != '\t';
    return bare ? ValueForm::Bare : ValueForm::None;
}

// Whether the parser gives a key name back as it stands: the name runs to the
// first '=', blanks before it are skipped, blanks, ';' and '#' before the '='
// are dropped, and a leading ';' or '#' starts a comment, a leading '[' a
// section. An empty name reads back.
bool KeyNameReadsBack(std::string_view name)
{
    // For example, "a=b" and " a" fail, while "a b" passes because only its ends are checked for
    // blanks.
    if (name.find_first_of("=\r\n") != std::string_view::npos) return false;
    if (name.empty()) return true;
    const char first = name.front(), last = name.back();
    return !IsBlank(first) && first != ';' && first != '#' && first != '[' && !IsBlank(last) && last != ';' &&
        last != '#';
}

// A section name runs to the first ']' after the '['.
bool SectionNameReadsBack(std::string_view name) { return name.find_first_of("]\r\n") == std::string_view::npos; }

// A null name matches nothing, so lookups with a null section or key always miss.
bool Equal(const std::string& a, const char* b) { return b != nullptr && a == b; }

// The parser's walk over one text.
class IniParser {
public:
    // The line counter is the caller's member held by reference, so it accumulates across every
    // parse into the same IniFile.
    IniParser(std::string_view text, int& lineCount) : m_text(text), m_lines(lineCount) {}

    void Run(std::deque<IniFile::Section>& sections)
    {
        // A UTF-8 byte order mark at the very start is skipped.
        if (m_text.size() > 2 && m_text.compare(0, 3, "\xEF\xBB\xBF") == 0) m_at = 3;
        // Everything before the first '[' is ignored.
        size_t open = m_text.find('[', m_at);
        if (open == std::string_view::npos) return;
        m_at = open;
        IniFile::Section* current = ReadSection(sections);
        // Each pass either moves the position on (a key, a skipped line, a new section) or ends
        // the loop, either when no ']' closes a section or when the text runs out.
        while (current != nullptr && m_at < m_text.size()) {
            IniFile::Key key;
            if (ReadKey(key)) {
                // push_front stores keys in reverse text order, so FindKey returns the last
                // duplicate of a name in the text.
                current->keys.push_front(std::move(key));
            } else if (m_at < m_text.size() && m_text[m_at] == '[') {
                current = ReadSection(sections);
            }
        }
    }

private:
    // At '[': the section up to the next ']' (a new one at the front), or null
    // without a closing ']' (the end of the parse).
    IniFile::Section* ReadSection(std::deque<IniFile::Section>& sections)
    {
        size_t close = m_text.find(']', m_at + 1);
        if (close == std::string_view::npos) {
            m_at = m_text.size();
            return nullptr;
        }
        // A repeated section name adds a second section. FindSection finds the newer one, which
        // sits at the front.
        sections.push_front(IniFile::Section{std::string(m_text.substr(m_at + 1, close - m_at - 1)), {}});
        m_at = close + 1;
        return &sections.front();
    }

    // Passes blanks one by one and each comment with its line end.
    void SkipBlanksAndComments()
    {
        while (m_at < m_text.size()) {
            char c = m_text[m_at];
            if (IsBlank(c)) {
                if (c == '\n') ++m_lines;
                ++m_at;
            } else if (c == ';' || c == '#') {
                // A comment runs to the line end. A following CRLF or LF is consumed and counted,
                // while a lone CR is left for the blank skip, which does not count it.
                size_t end = m_text.find_first_of("\r\n", m_at);
                m_at = end == std::string_view::npos ? m_text.size() : end;
                if (m_text.compare(m_at, 2, "\r\n") == 0) {
                    m_at += 2;
                    ++m_lines;
                } else if (m_at < m_text.size() && m_text[m_at] == '\n') {
                    ++m_at;
                    ++m_lines;
                }
            } else {
                break;
            }
        }
    }

    // A key at the position; false (having moved on) when there is none.
    bool ReadKey(IniFile::Key& key)
    {
        SkipBlanksAndComments();
        if (m_at >= m_text.size() || m_text[m_at] == '[') return false;
        size_t equals = m_text.find('=', m_at);
        if (equals == std::string_view::npos) {
            m_at = m_text.size();
            return false;
        }
        // Blanks, ';' and '#' just before the '=' are trimmed, so "key ;=v" names the key "key".
        size_t nameEnd = equals;
        while (nameEnd > m_at &&
               (IsBlank(m_text[nameEnd - 1]) || m_text[nameEnd - 1] == ';' || m_text[nameEnd - 1] == '#'))
            --nameEnd;
        key.name.assign(m_text.substr(m_at, nameEnd - m_at));
        m_at = equals + 1;
        const int linesBefore = m_lines;
        SkipBlanksAndComments();
        // If skipping after the '=' crossed a line end, the value would come from the next line,
        // so the key is dropped and parsing continues from there.
        if (m_lines != linesBefore) return false;  // "k=" at the end of its line: dropped
        if (m_at < m_text.size() && (m_text[m_at] == '"' || m_text[m_at] == '\'')) {
            // Quoted values run to the matching quote or the line end, and anything after the
            // closing quote on that line is skipped.
            const char quote = m_text[m_at++];
            size_t end = m_at;
            while (end < m_text.size() && m_text[end] != quote && m_text[end] != '\r' && m_text[end] != '\n')
                ++end;
            key.value.assign(m_text.substr(m_at, end - m_at));
            m_at = end;
            if (m_at < m_text.size() && m_text[m_at] == quote) {
                size_t lineEnd = m_text.find_first_of("\r\n", m_at);
                m_at = lineEnd == std::string_view::npos ? m_text.size() : lineEnd;
            }
        } else {
            // Bare values stop at a comment sign or the line end and lose trailing spaces and
            // tabs, so "v  ;c" gives "v".
            size_t end = m_text.find_first_of(";#\r\n", m_at);
            if (end == std::string_view::npos) end = m_text.size();
            size_t valueEnd = end;
            while (valueEnd > m_at && (m_text[valueEnd - 1] == ' ' || m_text[valueEnd - 1] == '\t'))
                --valueEnd;
            key.value.assign(m_text.substr(m_at, valueEnd - m_at));
            m_at = end;
        }
        return true;
    }

    std::string_view m_text;
    int& m_lines;
    size_t m_at = 0;
};

}  // namespace

IniFile::IniFile() = default;

// readNow is ignored and the file is always read now. A file that cannot be read leaves an empty
// document that still keeps its name for saving.
IniFile::IniFile(const char* fileName, bool /*readNow*/)
    : m_fileName(fileName != nullptr ? fileName : ""), m_hasFileName(fileName != nullptr)
{
    std::vector<uint8_t> bytes;
    if (LoadSave_ReadSaveOrBundleFile(fileName, bytes))
        Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void IniFile::SetText(const char* text, size_t length)
{
    // The text is parsed into the existing sections, adding to them rather than replacing them.
    if (text != nullptr) Parse(text, length);
}

void IniFile::Parse(const char* text, size_t length)
{
    IniParser(std::string_view(text, length), m_lineCount).Run(m_sections);
}

IniFile::Section* IniFile::FindSection(const char* section)
{
    for (Section& s : m_sections)
        if (Equal(s.name, section)) return &s;
    return nullptr;
}

IniFile::Key* IniFile::FindKey(const char* section, const char* key)
{
    Section* s = FindSection(section);
    if (s == nullptr) return nullptr;
    for (Key& k : s->keys)
        if (Equal(k.name, key)) return &k;
    return nullptr;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* defaultValue)
{
    Key* k = FindKey(section, key);
    return k != nullptr ? k->value.c_str() : defaultValue;
}

bool IniFile::WriteKey(const char* section, const char* key, const char* value)
{
    m_dirty = true;
    // m_dirty is set before any check, so refused writes also mark the document. SYSTEM_COMMAND
    // keys are never stored: INI_FILE_FLUSH=NOW serialises at once, and anything else there just
    // returns true.
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
            std::strcmp(value, "NOW") == 0)
            Serialise();
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    // What the file could not give back is refused rather than lost there.
    if (!SectionNameReadsBack(section) || !KeyNameReadsBack(key) ||
        (value != nullptr && FormOf(value) == ValueForm::None))
        return false;
    // An existing key keeps its place and only its value changes; a null value is stored as an
    // empty string.
    if (Key* k = FindKey(section, key)) {
        k->value = value != nullptr ? value : "";
        return true;
    }
    Section* s = FindSection(section);
    if (s == nullptr) {
        // New sections and keys go to the front, matching how parsed ones are stored.
        m_sections.push_front(Section{section, {}});
        s = &m_sections.front();
    }
    s->keys.push_front(Key{key, value != nullptr ? value : ""});
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    Section* s = FindSection(section);
    if (s == nullptr) return false;
    // Only the first match, which is the last in the text, is erased, and m_dirty changes only
    // when something is removed.
    for (auto it = s->keys.begin(); it != s->keys.end(); ++it) {
        if (Equal(it->name, key)) {
            s->keys.erase(it);
            m_dirty = true;
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* section)
{
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        if (Equal(it->name, section)) {
            m_sections.erase(it);
            m_dirty = true;
            return true;
        }
    }
    return false;
}

std::string IniFile::Serialise()
{
    std::string text;
    for (const Section& s : m_sections) {
        text += '[';
        text += s.name;
        text += "]\r\n";
        for (const Key& k : s.keys) {
            text += k.name;
            text += '=';
            // The default branch covers DoubleQuoted and None, so both are written in double
            // quotes.
            switch (FormOf(k.value)) {
            case ValueForm::SingleQuoted: text += '\'' + k.value + '\''; break;
            case ValueForm::Bare: text += k.value; break;
            default: text += '"' + k.value + '"'; break;
            }
            text += "\r\n";
        }
    }
    // A document opened from a string has no file name, so it returns its text without saving.
    if (m_dirty && m_hasFileName) {
        LoadSave_WriteSaveFile(m_fileName.c_str(), text.data(), text.size());
        m_dirty = false;
    }
    return text;
}

// ---------------------------------------------------------------- the open document

namespace {

struct IniFileState {
    std::unique_ptr<IniFile> open;
};
IniFileState s_state;
KILN_STATE_TYPE(IniFileState, open)

constexpr const char* kNoDocumentRead = "Trying to read from undefined INI file";
constexpr const char* kNoDocumentWrite = "Trying to write to undefined INI file";
constexpr const char* kNoDocumentChange = "Trying to change undefined INI file";

IniFile* Document(const char* error)
{
    // The error is raised, but null is still returned, and every caller checks for it.
    if (s_state.open == nullptr) RuntimeError("%s", error);
    return s_state.open.get();
}

void Replace(std::unique_ptr<IniFile> next)
{
    // The outgoing document is serialised, which saves it when dirty, before the new one takes its
    // place.
    if (s_state.open != nullptr) s_state.open->Serialise();
    s_state.open = std::move(next);
}

}  // namespace

void Ini_Open(const char* fileName)
{
    // A null or empty name leaves the current document open and unsaved.
    if (fileName == nullptr || *fileName == '\0') return;
    Replace(nullptr);
    // The document is created even when the file cannot be read.
    s_state.open = std::make_unique<IniFile>(fileName, true);
}

void Ini_OpenFromString(const char* text)
{
    Replace(nullptr);
    auto document = std::make_unique<IniFile>();
    if (text != nullptr) document->SetText(text, std::strlen(text));
    s_state.open = std::move(document);
}

std::string Ini_Close()
{
    if (s_state.open == nullptr) return std::string();
    // The text is returned even for an unchanged document; the file is written only when the
    // document is dirty.
    std::string text = s_state.open->Serialise();
    s_state.open.reset();
    return text;
}

IniFile* Ini_Current() { return s_state.open.get(); }

bool Ini_Read(const char* section, const char* key, std::string* value)
{
    IniFile* document = Document(kNoDocumentRead);
    IniFile::Key* k = document != nullptr ? document->FindKey(section, key) : nullptr;
    if (k == nullptr) return false;
    *value = k->value;
    return true;
}

double Ini_ReadReal(const char* section, const char* key, double defaultValue)
{
    std::string value;
    // A missing key gives the default, while a present but non-numeric value gives 0 through
    // strtod.
    return Ini_Read(section, key, &value) ? Ini_ValueToReal(value.c_str()) : defaultValue;
}

bool Ini_KeyExists(const char* section, const char* key)
{
    IniFile* document = Document(kNoDocumentRead);
    return document != nullptr && document->FindKey(section, key) != nullptr;
}

bool Ini_SectionExists(const char* section)
{
    IniFile* document = Document(kNoDocumentRead);
    return document != nullptr && document->FindSection(section) != nullptr;
}

bool Ini_WriteString(const char* section, const char* key, const char* value)
{
    IniFile* document = Document(kNoDocumentWrite);
    return document != nullptr && document->WriteKey(section, key, value);
}

bool Ini_WriteReal(const char* section, const char* key, double value)
{
    char text[512];
    // "%f" keeps six decimals, so 2.5 is stored as "2.500000".
    std::snprintf(text, sizeof text, "%f", value);
    return Ini_WriteString(section, key, text);
}

bool Ini_KeyDelete(const char* section, const char* key)
{
    IniFile* document = Document(kNoDocumentChange);
    return document != nullptr && document->DeleteKey(section, key);
}

bool Ini_SectionDelete(const char* section)
{
    IniFile* document = Document(kNoDocumentChange);
    return document != nullptr && document->DeleteSection(section);
}

double Ini_ValueToReal(const char* value)
{
    if (value == nullptr) return 0.0;
    // Leading numeric text is read and the rest ignored: "12abc" gives 12.
    return std::strtod(value, nullptr);
}

void IniFile_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
