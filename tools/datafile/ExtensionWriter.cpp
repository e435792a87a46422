/*
 * Writes the "EXTN" chunk as nested tables: package slots, then each package's file slots, then
 * each file's function records. Each record is written at the label that its table's helper
 * returned, right after that table, so tables and their records interleave depth first. Empty
 * package or file slots are skipped here, so nothing is placed for them. Names go through
 * StrOrNull, so an empty name is written as 0.
 */
#include "datafile/ExtensionWriter.h"

#include "datafile/WriterSupport.h"

namespace datafile {

namespace {

void WriteFunction(Chunk& c, const ExtensionFunctionRecord& function)
{
    c.StrOrNull(function.name);
    c.I32(function.id);
    c.I32(function.callKind);
    c.I32(function.returnType);
    c.StrOrNull(function.externalName);
    // The count field is the number of argument types unless an override is set; the types are
    // written either way, so an override of 0 with two types still writes both types.
    c.I32(function.argCountOverride.value_or(static_cast<int32_t>(function.argTypes.size())));
    for (int32_t type : function.argTypes)
        c.I32(type);
}

void WriteFile(DataFile& df, Chunk& c, const ExtensionFileRecord& file)
{
    c.StrOrNull(file.fileName);
    // The finalisation name comes before the initialisation name.
    c.StrOrNull(file.finalName);
    c.StrOrNull(file.initName);
    c.I32(file.kind);
    // The function table and its records sit inside this file's record, after the kind field.
    std::vector<Label> functions = OffsetTable(df, c, file.functions.size());
    for (size_t k = 0; k < file.functions.size(); ++k) {
        c.Place(functions[k]);
        WriteFunction(c, file.functions[k]);
    }
}

}  // namespace

Chunk& WriteExtensions(DataFile& df, const std::vector<std::optional<ExtensionPackageRecord>>& packages)
{
    Chunk& c = df.AddChunk("EXTN");
    // The table covers every slot, including empty ones, so slot i keeps its index even when
    // earlier slots are empty.
    std::vector<Label> records = OffsetTableWithHoles(df, c, packages);
    for (size_t i = 0; i < packages.size(); ++i) {
        if (!packages[i]) continue;
        const ExtensionPackageRecord& package = *packages[i];
        c.Place(records[i]);
        c.StrOrNull(package.name);
        c.StrOrNull(package.secondText);
        c.StrOrNull(package.thirdText);
        // The file table is written inside the package record, and the file records follow it
        // before the next package starts.
        std::vector<Label> files = OffsetTableWithHoles(df, c, package.files);
        for (size_t j = 0; j < package.files.size(); ++j) {
            if (!package.files[j]) continue;
            c.Place(files[j]);
            WriteFile(df, c, *package.files[j]);
        }
    }
    return c;
}

}  // namespace datafile
