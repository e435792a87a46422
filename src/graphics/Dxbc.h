// Compiled shader stage bytecode (a DXBC container): its chunks and its
// input and output signatures, read with every offset checked against the
// container, since the bytes come from game data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DxbcSignatureElement {
    std::string semantic;
    uint32_t index = 0;
    uint32_t systemValue = 0;  // 0 none, 1 position
    uint32_t reg = 0;
    uint8_t mask = 0;
};

struct DxbcContainer {
    std::vector<DxbcSignatureElement> inputs, outputs;
    bool hasProgram = false;
};

// Reads the container; false with the reason in `error` when it is not one
// or an offset, size or name runs outside it.
bool Dxbc_Read(const void* code, size_t size, DxbcContainer* out, std::string* error);

// The vertex-element usage code a semantic stands for: 1 POSITION ... 12 FOG
// compared without regard to case; any other name counts as 4 (TEXCOORD).
int32_t Dxbc_UsageOfSemantic(const char* semantic);
// The semantic name of a usage code ("INVALID" outside 0..14).
const char* Dxbc_SemanticOfUsage(int32_t usage);
