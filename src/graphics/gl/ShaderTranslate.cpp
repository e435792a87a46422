/*
 * Turns a DXBC container of stage bytecode into GLSL 330 text in two passes: vkd3d-shader compiles
 * the bytecode to SPIR-V, with each constant buffer, texture and sampler register placed in a
 * fixed binding range, and SPIRV-Cross compiles that SPIR-V to GLSL. Between the passes, resources
 * are renamed from their bindings and stage variables from the signatures that Dxbc_Read takes
 * from the container, so the names follow registers and semantics rather than SPIR-V ids. The one
 * SPIRV-Cross context is created on first use and kept in s_state. Each call releases what it
 * allocated in that context.
 */
#include "graphics/gl/ShaderTranslate.h"

#include "core/ModuleStates.h"
#include "graphics/Dxbc.h"

#include <spirv_cross/spirv_cross_c.h>
#include <vkd3d_shader.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Descriptor bindings handed to the bytecode translator: register r of each
// kind gets its own range, so the SPIR-V says which register a resource was.
constexpr unsigned kTextureBase = 100, kSamplerBase = 200, kRegisters = 16;

// Returns the first element at register reg that is not a system value (systemValue 0), or null
// when there is none. A register that only a system value uses therefore gets no name.
const DxbcSignatureElement* AtRegister(const std::vector<DxbcSignatureElement>& sig, uint32_t reg)
{
    for (const DxbcSignatureElement& e : sig)
        if (e.reg == reg && e.systemValue == 0) return &e;
    return nullptr;
}

// A semantic as a GLSL identifier part: letters and digits, everything else
// (and case) folded, since semantics compare without regard to case.
std::string Identifier(const std::string& semantic)
{
    std::string out;
    // Maps each character one to one, so the length is kept: "color" becomes "COLOR" and "my_sem"
    // becomes "MYXSEM".
    for (char c : semantic)
        out += std::isalnum(static_cast<unsigned char>(c)) ? char(std::toupper(static_cast<unsigned char>(c))) : 'X';
    return out;
}

// On failure, writes the first line of the translator's log to error, or the result code when the
// log is empty, and returns false.
bool ToSpirv(const void* code, size_t size, std::vector<uint32_t>* spirv, std::string* error)
{
    std::vector<vkd3d_shader_resource_binding> bindings;
    // There are 16 registers and three kinds, so 48 bindings. Constant buffer r sits at binding r,
    // texture r at 100+r and sampler r at 200+r, so texture register 3 gets binding 103. Registers
    // from 16 up get no binding.
    for (unsigned r = 0; r < kRegisters; ++r) {
        const struct {
            vkd3d_shader_descriptor_type type;
            unsigned base, flags;
        } kinds[3] = {{VKD3D_SHADER_DESCRIPTOR_TYPE_CBV, 0, VKD3D_SHADER_BINDING_FLAG_BUFFER},
                      {VKD3D_SHADER_DESCRIPTOR_TYPE_SRV, kTextureBase, VKD3D_SHADER_BINDING_FLAG_IMAGE},
                      {VKD3D_SHADER_DESCRIPTOR_TYPE_SAMPLER, kSamplerBase, VKD3D_SHADER_BINDING_FLAG_IMAGE}};
        for (const auto& k : kinds) {
            vkd3d_shader_resource_binding b{};
            b.type = k.type;
            b.register_index = r;
            b.shader_visibility = VKD3D_SHADER_VISIBILITY_ALL;
            b.flags = k.flags;
            b.binding.binding = k.base + r;
            b.binding.count = 1;
            bindings.push_back(b);
        }
    }
    vkd3d_shader_interface_info iface{};
    iface.type = VKD3D_SHADER_STRUCTURE_TYPE_INTERFACE_INFO;
    iface.bindings = bindings.data();
    iface.binding_count = unsigned(bindings.size());
    vkd3d_shader_spirv_target_info target{};
    target.type = VKD3D_SHADER_STRUCTURE_TYPE_SPIRV_TARGET_INFO;
    // The translator walks the chain info, then target, then iface. All three are locals, so they
    // outlive the compile call.
    target.next = &iface;
    target.environment = VKD3D_SHADER_SPIRV_ENVIRONMENT_VULKAN_1_0;
    const vkd3d_shader_compile_option strip = {VKD3D_SHADER_COMPILE_OPTION_STRIP_DEBUG, 1};
    vkd3d_shader_compile_info info{};
    info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
    info.next = &target;
    info.source.code = code;
    info.source.size = size;
    info.source_type = VKD3D_SHADER_SOURCE_DXBC_TPF;
    info.target_type = VKD3D_SHADER_TARGET_SPIRV_BINARY;
    info.options = &strip;
    info.option_count = 1;
    info.log_level = VKD3D_SHADER_LOG_ERROR;
    vkd3d_shader_code out{};
    char* messages = nullptr;
    const int result = vkd3d_shader_compile(&info, &out, &messages);
    if (result < 0) {
        std::string text = messages != nullptr ? messages : "";
        // Trailing newlines and spaces are trimmed first, so a log ending in a newline is not left
        // empty when it is cut at its first newline.
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        if (size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
        *error = text.empty() ? "bytecode refused (" + std::to_string(result) + ")" : text;
        vkd3d_shader_free_messages(messages);
        return false;
    }
    vkd3d_shader_free_messages(messages);
    // out.size counts bytes and SPIR-V is 32-bit words, so size/4 words are copied out before the
    // translator's buffer is freed.
    spirv->resize(out.size / 4);
    if (!spirv->empty()) std::memcpy(spirv->data(), out.code, spirv->size() * 4);
    vkd3d_shader_free_shader_code(&out);
    return true;
}

struct ContextDeleter {
    void operator()(spvc_context_s* c) const { spvc_context_destroy(c); }
};

// Gives "step: message", with "failed" when the context holds no message.
std::string LastError(spvc_context context, const char* step)
{
    const char* text = spvc_context_get_last_error_string(context);
    return std::string(step) + ": " + (text != nullptr && *text != '\0' ? text : "failed");
}

struct TranslateState {
    std::unique_ptr<spvc_context_s, ContextDeleter> context;
};
// The single translation state, whose context every call to ShaderTranslate_Glsl shares.
TranslateState s_state;
KILN_STATE_TYPE(TranslateState, context)

using ResourceList = std::pair<const spvc_reflected_resource*, size_t>;

// A failed query gives (null, 0), so loops over the list run zero times.
ResourceList Resources(spvc_resources resources, spvc_resource_type type)
{
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    if (spvc_resources_get_resource_list_for_type(resources, type, &list, &count) != SPVC_SUCCESS) return {nullptr, 0};
    return {list, count};
}

}  // namespace

bool ShaderTranslate_Glsl(int32_t stage, const void* code, size_t size, std::string* glsl, std::string* error)
{
    DxbcContainer container;
    // The container is read first so that its input and output signatures can name stage variables
    // later. A malformed container fails here, before any translation.
    if (!Dxbc_Read(code, size, &container, error)) return false;
    std::vector<uint32_t> spirv;
    if (!ToSpirv(code, size, &spirv, error)) return false;

    // One context serves every translation; what a translation allocates in
    // it is released when it ends.
    if (s_state.context == nullptr) {
        spvc_context created = nullptr;
        if (spvc_context_create(&created) != SPVC_SUCCESS) {
            *error = "no translation context";
            return false;
        }
        s_state.context.reset(created);
    }
    spvc_context raw = s_state.context.get();
    // The destructor runs on every return path and frees the IR, compiler and resources made in
    // the context. The GLSL text is copied into *glsl before that happens.
    struct Release {
        spvc_context context;
        ~Release() { spvc_context_release_allocations(context); }
    } release{raw};
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    if (spvc_context_parse_spirv(raw, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS) {
        *error = LastError(raw, "SPIR-V");
        return false;
    }
    // TAKE_OWNERSHIP hands the parsed IR to the compiler instead of copying it.
    if (spvc_context_create_compiler(raw, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
        SPVC_SUCCESS) {
        *error = LastError(raw, "GLSL");
        return false;
    }
    const SpvExecutionModel model = spvc_compiler_get_execution_model(compiler);
    // Stage 0 is the vertex stage; any other value is checked as a pixel shader.
    const bool vertex = stage == 0;
    if ((vertex && model != SpvExecutionModelVertex) || (!vertex && model != SpvExecutionModelFragment)) {
        *error = vertex ? "the bytecode is not a vertex shader" : "the bytecode is not a pixel shader";
        return false;
    }
    spvc_resources resources = nullptr;
    if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) {
        *error = LastError(raw, "resources");
        return false;
    }
    const char stageLetter = vertex ? 'v' : 'p';
    auto [blocks, blockCount] = Resources(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER);
    for (size_t i = 0; i < blockCount; ++i) {
        // The CBV binding base is 0, so the binding is the register itself. For example, vertex
        // register 2 names the block type "kn_cb_v2" and the variable "kn_cb_v2_", the trailing
        // underscore keeping the two names apart.
        const unsigned slot = spvc_compiler_get_decoration(compiler, blocks[i].id, SpvDecorationBinding);
        const std::string name = std::string("kn_cb_") + stageLetter + std::to_string(slot);
        spvc_compiler_set_name(compiler, blocks[i].base_type_id, name.c_str());
        spvc_compiler_set_name(compiler, blocks[i].id, (name + "_").c_str());
    }
    // This must run before the combined list is read. GLSL 330 has no separate samplers, so each
    // texture and sampler pair used together becomes one combined sampler.
    if (spvc_compiler_build_combined_image_samplers(compiler) != SPVC_SUCCESS) {
        *error = LastError(raw, "samplers");
        return false;
    }
    const spvc_combined_image_sampler* combined = nullptr;
    size_t combinedCount = 0;
    spvc_compiler_get_combined_image_samplers(compiler, &combined, &combinedCount);
    for (size_t i = 0; i < combinedCount; ++i) {
        const unsigned t = spvc_compiler_get_decoration(compiler, combined[i].image_id, SpvDecorationBinding);
        const unsigned s = spvc_compiler_get_decoration(compiler, combined[i].sampler_id, SpvDecorationBinding);
        // Subtracting the bases recovers the registers: texture binding 103 with sampler binding
        // 201 becomes "kn_tex3_s1".
        const std::string name = "kn_tex" + std::to_string(t - kTextureBase) + "_s" + std::to_string(s - kSamplerBase);
        spvc_compiler_set_name(compiler, combined[i].combined_id, name.c_str());
    }
    // Inputs and outputs by the signatures' semantics: the locations the
    // SPIR-V gives them are registers, which the two stages need not share.
    auto [inputs, inputCount] = Resources(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT);
    for (size_t i = 0; i < inputCount; ++i) {
        // The location is the input register, which is how the signature element is found.
        const unsigned reg = spvc_compiler_get_decoration(compiler, inputs[i].id, SpvDecorationLocation);
        const DxbcSignatureElement* e = AtRegister(container.inputs, reg);
        // Inputs without a matching non-system-value element keep the names SPIR-V gave them.
        if (e == nullptr) continue;
        std::string name;
        if (vertex) {
            // Vertex inputs keep their locations and are named by usage code and semantic index.
            name = "kn_in_" + std::to_string(Dxbc_UsageOfSemantic(e->semantic.c_str())) + "_" + std::to_string(e->index);
        } else {
            name = "kn_var_" + Identifier(e->semantic) + "_" + std::to_string(e->index);
            // Pixel inputs lose their location, so GL matches them by name with the vertex output
            // named the same way.
            spvc_compiler_unset_decoration(compiler, inputs[i].id, SpvDecorationLocation);
        }
        spvc_compiler_set_name(compiler, inputs[i].id, name.c_str());
    }
    // Only vertex outputs are renamed; pixel outputs keep their locations.
    if (vertex) {
        auto [outputs, outputCount] = Resources(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT);
        for (size_t i = 0; i < outputCount; ++i) {
            const unsigned reg = spvc_compiler_get_decoration(compiler, outputs[i].id, SpvDecorationLocation);
            const DxbcSignatureElement* e = AtRegister(container.outputs, reg);
            if (e == nullptr) continue;
            // This uses the same formula as pixel inputs: semantic "texcoord" with index 1 becomes
            // "kn_var_TEXCOORD_1" in both stages.
            const std::string name = "kn_var_" + Identifier(e->semantic) + "_" + std::to_string(e->index);
            spvc_compiler_unset_decoration(compiler, outputs[i].id, SpvDecorationLocation);
            spvc_compiler_set_name(compiler, outputs[i].id, name.c_str());
        }
    }
    spvc_compiler_options options = nullptr;
    if (spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS) {
        *error = LastError(raw, "options");
        return false;
    }
    // Desktop GLSL 330, without the 420pack extension, so the names set above are what the device
    // binds by.
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    // The y flip and the depth range fixup both rewrite the vertex position, so they apply to the
    // vertex stage only.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, vertex ? SPVC_TRUE : SPVC_FALSE);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION,
                                   vertex ? SPVC_TRUE : SPVC_FALSE);
    spvc_compiler_install_compiler_options(compiler, options);
    const char* text = nullptr;
    // The text belongs to the context and stays valid until Release runs, after the copy into
    // *glsl.
    if (spvc_compiler_compile(compiler, &text) != SPVC_SUCCESS || text == nullptr) {
        *error = LastError(raw, "GLSL");
        return false;
    }
    *glsl = text;
    return true;
}

// Adds the shared context state under an empty name.
void ShaderTranslate_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
