// The native extensions a game declares in its data file: packages of files
// (native libraries or script files), each with its initialisation and
// finalisation function names and the functions scripts may call.
//
// The "EXTN" reader fills the package table; Extension.h brings the packages
// to life. Texts are owned copies; an absent text reads as null.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ChunkReader;
class CExtensionPackage;

constexpr int EXTENSION_MAX_ARGS = 16;
constexpr int32_t EXTENSION_TYPE_TEXT = 1;  // argument and return types: 1 text, anything else a number

// A text that may be absent (distinct from empty).
class ExtensionText {
public:
    const char* Get() const { return m_text ? m_text->c_str() : nullptr; }
    void Set(const char* text)
    {
        if (text != nullptr)
            m_text = text;
        else
            m_text.reset();
    }

private:
    std::optional<std::string> m_text;
};

class CExtensionFunction {
public:
    virtual ~CExtensionFunction() = default;

    const char* GetName() const { return m_name.Get(); }
    void SetName(const char* name) { m_name.Set(name); }
    const char* GetExternalName() const { return m_externalName.Get(); }
    void SetExternalName(const char* name) { m_externalName.Set(name); }
    int32_t GetCallKind() const { return m_callKind; }
    void SetCallKind(int32_t kind) { m_callKind = kind; }
    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    int32_t GetArgCount() const { return m_argCount; }
    void SetArgCount(int32_t count) { m_argCount = count; }
    int32_t GetReturnType() const { return m_returnType; }
    void SetReturnType(int32_t type) { m_returnType = type; }
    // 2 (a number) for any index outside the 16 kept.
    int32_t GetArgType(int i) const { return i >= 0 && i < EXTENSION_MAX_ARGS ? m_argTypes[i] : 2; }
    void SetArgType(int i, int32_t type)
    {
        if (i >= 0 && i < EXTENSION_MAX_ARGS) m_argTypes[i] = type;
    }
    CExtensionPackage* GetPackage() const { return m_package; }
    void SetPackage(CExtensionPackage* package) { m_package = package; }

private:
    ExtensionText m_name;
    ExtensionText m_externalName;
    int32_t m_callKind = 0;
    int32_t m_id = 0;
    int32_t m_argCount = -1;
    int32_t m_argTypes[EXTENSION_MAX_ARGS] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int32_t m_returnType = 2;
    CExtensionPackage* m_package = nullptr;
};

class CExtensionFile {
public:
    virtual ~CExtensionFile() = default;

    const char* GetFileName() const { return m_fileName.Get(); }
    void SetFileName(const char* name) { m_fileName.Set(name); }
    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    const char* GetInitName() const { return m_initName.Get(); }
    void SetInitName(const char* name) { m_initName.Set(name); }
    const char* GetFinalName() const { return m_finalName.Get(); }
    void SetFinalName(const char* name) { m_finalName.Set(name); }

    int GetFunctionCount() const { return static_cast<int>(m_functions.size()); }
    // Null outside 0..count-1.
    CExtensionFunction* GetFunction(int i) const;
    // A negative count counts as 0; new functions take the defaults.
    void SetFunctionCount(int count);
    void Clear();

    // The file's name ends in an extension beginning with "ksn": its
    // functions are scripts, it is never loaded as a library.
    bool IsScriptFile() const;

private:
    ExtensionText m_fileName;
    int32_t m_kind = 0;
    ExtensionText m_initName;
    ExtensionText m_finalName;
    std::vector<std::unique_ptr<CExtensionFunction>> m_functions;
};

class CExtensionPackage {
public:
    // Every package is born cleared, so its construction draws one number
    // from the game's random generator for its "temp%d" name.
    CExtensionPackage() { Clear(); }
    virtual ~CExtensionPackage() = default;

    const char* GetName() const { return m_name.Get(); }
    void SetName(const char* name) { m_name.Set(name); }
    const char* GetSecondText() const { return m_second.Get(); }
    void SetSecondText(const char* text) { m_second.Set(text); }
    const char* GetThirdText() const { return m_third.Get(); }
    void SetThirdText(const char* text) { m_third.Set(text); }

    int GetFileCount() const { return static_cast<int>(m_files.size()); }
    CExtensionFile* GetFile(int i) const;
    void SetFileCount(int count);
    // The first function of that exact name, files and functions in order.
    CExtensionFunction* FindFunction(const char* name) const;
    void Clear();

private:
    ExtensionText m_name;
    ExtensionText m_second;
    ExtensionText m_third;
    std::vector<std::unique_ptr<CExtensionFile>> m_files;
};

// The "EXTN" chunk reader. The chunk comes from outside: every offset, count
// and text is checked, and a damaged chunk fails the load naming it with the
// table left empty.
bool Extension_Load(ChunkReader& chunk);
// Empties the package table (before a load, and at shutdown).
void Extension_FreePackages();
// The table: one slot per package record, null for an empty slot.
int Extension_PackageCount();
CExtensionPackage* Extension_GetPackage(int index);
