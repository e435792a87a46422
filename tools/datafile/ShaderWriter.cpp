/*
 * Assembles a small text shader language into a tokenised program and packs it for the data file.
 * Assemble reads one instruction per line after a required version line. It turns each line into
 * an opcode token followed by operand tokens from Operand, and collects the input and output
 * declarations as signature elements. CompileSm4 wraps the tokens and the input and output
 * signatures in a "DXBC" container; DxbcChecksum fills the header checksum last, over everything
 * after the checksum field. WriteStageBlob frames a stage's bytecode with its reflection tables,
 * or else an error text. WriteShaders lays out the "SHDR" chunk, whose records reference each
 * stage's bytes placed right after them.
 */
#include "datafile/ShaderWriter.h"

#include "datafile/WriterSupport.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace datafile {

namespace {

// Opcodes and operand types of the tokenised program.
enum : uint32_t {
    OP_ADD = 0,
    OP_DP4 = 17,
    OP_MOV = 54,
    OP_MUL = 56,
    OP_RET = 62,
    OP_SAMPLE = 69,
    OP_DCL_RESOURCE = 88,
    OP_DCL_CONSTANT_BUFFER = 89,
    OP_DCL_SAMPLER = 90,
    OP_DCL_INPUT = 95,
    OP_DCL_INPUT_PS = 98,
    OP_DCL_INPUT_PS_SIV = 100,
    OP_DCL_OUTPUT = 101,
    OP_DCL_OUTPUT_SIV = 103,
    OP_DCL_TEMPS = 104,
};
enum : uint32_t {
    // These operand types go into bits 12 and up of an operand token through OperandToken, and
    // Assemble reads them back with (token >> 12 & 0xFF).
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_OUTPUT = 2,
    REG_IMMEDIATE = 4,
    REG_SAMPLER = 6,
    REG_RESOURCE = 7,
    REG_CONSTANT_BUFFER = 8,
};

// One signature entry, taken from a declaration and written by Signature as a 24-byte record.
struct SigElement {
    std::string semantic;
    uint32_t index = 0;
    uint32_t systemValue = 0;
    uint32_t reg = 0;
    uint8_t mask = 0;
};

// number counts every source line from 1, blank and comment-only lines included, so errors point
// at the line in the source. text is the trimmed raw line, comment and all.
struct Line {
    int number;
    std::string text;
};

// Every parse error goes through here, so each message names the line number and shows its text.
[[noreturn]] void Fail(const Line& line, const std::string& why)
{
    throw Error("shader assembly line " + std::to_string(line.number) + " (\"" + line.text + "\"): " + why);
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Splits operands at commas outside parentheses.
std::vector<std::string> SplitOperands(const std::string& s)
{
    std::vector<std::string> out;
    int depth = 0;
    std::string cur;
    for (char c : s) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!Trim(cur).empty()) out.push_back(Trim(cur));
    return out;
}

// xyzw and rgba are interchangeable; any other character gives -1, which the callers reject.
int ComponentIndex(char c)
{
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// With no suffix the mask is all four components (0xF). Letters must rise strictly, so ".xz" gives
// 0x5 while ".zx" and ".xx" fail.
uint8_t ParseMask(const Line& line, const std::string& comps)
{
    if (comps.empty()) return 0xF;
    uint8_t mask = 0;
    int last = -1;
    for (char c : comps) {
        int i = ComponentIndex(c);
        if (i < 0 || i <= last) Fail(line, "bad write mask ." + comps);
        mask |= uint8_t(1u << i);
        last = i;
    }
    return mask;
}

// Each component takes two bits, and a short swizzle repeats its last letter. With no suffix you
// get x,y,z,w = 0,1,2,3, which is 0xE4. ".xy" gives x,y,y,y, which is 0x54.
uint32_t ParseSwizzle(const Line& line, const std::string& comps)
{
    if (comps.empty()) return 0xE4;
    if (comps.size() > 4) Fail(line, "bad swizzle ." + comps);
    uint32_t swz = 0;
    for (size_t k = 0; k < 4; ++k) {
        int i = ComponentIndex(comps[std::min(k, comps.size() - 1)]);
        if (i < 0) Fail(line, "bad swizzle ." + comps);
        swz |= uint32_t(i) << (2 * k);
    }
    return swz;
}

uint32_t ParseUnsigned(const Line& line, const std::string& s)
{
    // Only plain digits are accepted, with no sign or spaces, so a text like "-1" fails here.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        Fail(line, "expected a number, got \"" + s + "\"");
    return uint32_t(std::strtoul(s.c_str(), nullptr, 10));
}

// Component count 0, 1 or 4 becomes 0, 1 or 2 in the low bits. Selection and selector are used
// only for 4 components. Example: destination r0.xy has mask 0x3, temp type 0 and one index,
// giving 2 | 3<<4 | 1<<20 = 0x00100032.
uint32_t OperandToken(uint32_t components, uint32_t selection, uint32_t selector, uint32_t type, uint32_t dims)
{
    uint32_t t = components == 0 ? 0u : components == 1 ? 1u : 2u;
    if (components == 4) t |= (selection << 2) | (selector << 4);
    return t | (type << 12) | (dims << 20);
}

// One operand's tokens. dst: a destination (mask); decl: a declaration
// (mask for inputs and outputs, xyzw swizzle for constant buffers).
std::vector<uint32_t> Operand(const Line& line, std::string text, bool dst)
{
    bool negate = false;
    if (!text.empty() && text[0] == '-') {
        if (dst) Fail(line, "a destination cannot be negated");
        negate = true;
        text = Trim(text.substr(1));
    }
    std::vector<uint32_t> out;
    // An immediate "l(...)" may only be a source and must have 1 or 4 values. Each value must
    // parse completely as a float, otherwise the line fails.
    if (text.rfind("l(", 0) == 0) {
        if (dst || text.back() != ')') Fail(line, "bad immediate " + text);
        std::vector<std::string> values = SplitOperands(text.substr(2, text.size() - 3));
        if (values.size() != 1 && values.size() != 4) Fail(line, "an immediate has 1 or 4 values");
        out.push_back(OperandToken(values.size() == 1 ? 1 : 4, 0, 0, REG_IMMEDIATE, 0));
        for (const std::string& v : values) {
            char* end = nullptr;
            float f = std::strtof(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0') Fail(line, "bad immediate value " + v);
            // For immediates the minus sign is folded into each value's bits rather than written
            // as a modifier.
            if (negate) f = -f;
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            out.push_back(bits);
        }
        return out;
    }
    std::string comps;
    // Any suffix after the first dot becomes the mask or swizzle letters.
    if (size_t dot = text.find('.'); dot != std::string::npos) {
        comps = text.substr(dot + 1);
        text = text.substr(0, dot);
    }
    uint32_t type;
    std::string rest;
    // "cb" is checked first and takes two indices in the form cb#[#]; for example, cb0[3] gives
    // indices 0 and 3. The single-letter prefixes map r, v, o, t and s to temp, input, output,
    // resource and sampler.
    if (text.rfind("cb", 0) == 0) {
        type = REG_CONSTANT_BUFFER;
        rest = text.substr(2);
    } else if (!text.empty() && std::string("rvots").find(text[0]) != std::string::npos) {
        type = text[0] == 'r' ? REG_TEMP
            : text[0] == 'v'  ? REG_INPUT
            : text[0] == 'o'  ? REG_OUTPUT
            : text[0] == 't'  ? REG_RESOURCE
                              : REG_SAMPLER;
        rest = text.substr(1);
    } else {
        Fail(line, "unknown operand " + text);
    }
    std::vector<uint32_t> indices;
    if (type == REG_CONSTANT_BUFFER) {
        size_t open = rest.find('['), close = rest.find(']');
        // The closing bracket must be the last character, so anything written after it is
        // rejected.
        if (open == std::string::npos || close != rest.size() - 1) Fail(line, "a constant buffer is cb#[#]");
        indices.push_back(ParseUnsigned(line, rest.substr(0, open)));
        indices.push_back(ParseUnsigned(line, rest.substr(open + 1, close - open - 1)));
    } else {
        indices.push_back(ParseUnsigned(line, rest));
    }
    uint32_t token;
    // Samplers have no components, so a suffix is parsed off but ignored.
    if (type == REG_SAMPLER) {
        token = OperandToken(0, 0, 0, type, 1);
    } else if (dst) {
        // The index count becomes the dimension field: 1 for registers, 2 for constant buffers.
        token = OperandToken(4, 0, ParseMask(line, comps), type, uint32_t(indices.size()));
    } else {
        token = OperandToken(4, 1, ParseSwizzle(line, comps), type, uint32_t(indices.size()));
    }
    // Bit 31 marks that an extended token follows, and the extra word carries the negate modifier.
    if (negate) {
        // An extended operand token carrying the negate modifier.
        out.push_back(token | 0x80000000u);
        out.push_back(1u | (1u << 6));
    } else {
        out.push_back(token);
    }
    out.insert(out.end(), indices.begin(), indices.end());
    return out;
}

// A declared input or output register with its semantic after " : ".
struct Declared {
    uint32_t reg = 0;
    uint8_t mask = 0xF;
    std::string semantic;
    uint32_t index = 0;
};

// Splits a trailing number off the semantic: "TEXCOORD1" gives "TEXCOORD" with index 1, and
// "POSITION" gives index 0. A semantic made only of digits fails as empty.
Declared ParseDeclared(const Line& line, const std::string& operand, const std::string& semantic)
{
    Declared d;
    std::string text = operand, comps;
    if (size_t dot = text.find('.'); dot != std::string::npos) {
        comps = text.substr(dot + 1);
        text = text.substr(0, dot);
    }
    if (text.size() < 2 || (text[0] != 'v' && text[0] != 'o')) Fail(line, "expected v# or o#");
    d.reg = ParseUnsigned(line, text.substr(1));
    d.mask = ParseMask(line, comps);
    if (semantic.empty()) Fail(line, "an input or output declaration names its semantic after ':'");
    size_t digits = semantic.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1])))
        --digits;
    d.semantic = semantic.substr(0, digits);
    d.index = digits < semantic.size() ? ParseUnsigned(line, semantic.substr(digits)) : 0;
    if (d.semantic.empty()) Fail(line, "empty semantic");
    return d;
}

// "position" is the only system value accepted, and it maps to 1.
uint32_t SystemValue(const Line& line, const std::string& name)
{
    if (name == "position") return 1;
    Fail(line, "unknown system value " + name);
}

struct Program {
    bool vertex = false;
    std::vector<uint32_t> tokens;
    std::vector<SigElement> inputs, outputs;
};

// Builds the token list one line at a time. The version line must come first. Every later line
// appends an opcode token whose top byte is the instruction length in words, followed by that
// instruction's body.
Program Assemble(const std::string& source)
{
    Program p;
    std::istringstream in(source);
    std::string raw;
    int number = 0;
    bool haveVersion = false;
    while (std::getline(in, raw)) {
        ++number;
        Line line{number, Trim(raw)};
        std::string text = line.text;
        // Comments are stripped after the line number has been counted, so numbering still matches
        // the source.
        if (size_t comment = text.find("//"); comment != std::string::npos) text = Trim(text.substr(0, comment));
        if (text.empty()) continue;
        std::string semantic;
        // The semantic is cut off at the first colon before the operands are split, so it never
        // reaches SplitOperands.
        if (size_t colon = text.find(':'); colon != std::string::npos) {
            semantic = Trim(text.substr(colon + 1));
            text = Trim(text.substr(0, colon));
        }
        size_t space = text.find_first_of(" \t");
        const std::string op = text.substr(0, space);
        std::vector<std::string> args = space == std::string::npos ? std::vector<std::string>{}
                                                                   : SplitOperands(text.substr(space + 1));
        auto need = [&](size_t n) {
            if (args.size() != n) Fail(line, op + " takes " + std::to_string(n) + " operands");
        };
        if (!haveVersion) {
            if (op == "vs_4_0") p.vertex = true;
            else if (op != "ps_4_0") Fail(line, "the program begins with vs_4_0 or ps_4_0");
            // The second word is a placeholder. It is overwritten at the end with the total word
            // count, version pair included.
            p.tokens = {p.vertex ? 0x00010040u : 0x00000040u, 0};
            haveVersion = true;
            continue;
        }
        std::vector<uint32_t> body;
        uint32_t opcode = 0, controls = 0;
        if (op == "dcl_constantbuffer") {
            need(1);
            opcode = OP_DCL_CONSTANT_BUFFER;
            std::vector<uint32_t> t = Operand(line, args[0], false);
            // The operand is parsed as a source, so it gets the default xyzw swizzle, e.g. cb0[4]
            // gives the token, 0, 4.
            if ((t[0] >> 12 & 0xFF) != REG_CONSTANT_BUFFER) Fail(line, "expected cb#[#]");
            body = t;
        } else if (op == "dcl_sampler") {
            need(1);
            opcode = OP_DCL_SAMPLER;
            body = Operand(line, args[0], false);
            if ((body[0] >> 12 & 0xFF) != REG_SAMPLER) Fail(line, "expected s#");
        } else if (op == "dcl_resource_texture2d") {
            need(1);
            opcode = OP_DCL_RESOURCE;
            controls = 3u << 11;  // two-dimensional
            std::vector<uint32_t> t = Operand(line, args[0], false);
            if ((t[0] >> 12 & 0xFF) != REG_RESOURCE) Fail(line, "expected t#");
            // The parsed token is discarded and rebuilt with no components; only the register
            // index t[1] is kept.
            body = {OperandToken(0, 0, 0, REG_RESOURCE, 1), t[1], 0x5555u};  // float returns
        } else if (op == "dcl_input" || op == "dcl_input_ps" || op == "dcl_output") {
            need(1);
            Declared d = ParseDeclared(line, args[0], semantic);
            const bool output = op == "dcl_output";
            // ParseDeclared accepts both v# and o#, so this check ties the register letter to the
            // instruction's direction.
            if ((args[0][0] == 'o') != output) Fail(line, output ? "expected o#" : "expected v#");
            opcode = op == "dcl_input" ? OP_DCL_INPUT : op == "dcl_input_ps" ? OP_DCL_INPUT_PS : OP_DCL_OUTPUT;
            if (opcode == OP_DCL_INPUT_PS) controls = 2u << 11;  // linear
            body = {OperandToken(4, 0, d.mask, output ? REG_OUTPUT : REG_INPUT, 1), d.reg};
            (output ? p.outputs : p.inputs).push_back(SigElement{d.semantic, d.index, 0, d.reg, d.mask});
        } else if (op == "dcl_input_ps_siv" || op == "dcl_output_siv") {
            need(2);
            Declared d = ParseDeclared(line, args[0], semantic);
            const bool output = op == "dcl_output_siv";
            const uint32_t sv = SystemValue(line, args[1]);
            opcode = output ? OP_DCL_OUTPUT_SIV : OP_DCL_INPUT_PS_SIV;
            if (!output) controls = 4u << 11;  // linear, no perspective
            body = {OperandToken(4, 0, d.mask, output ? REG_OUTPUT : REG_INPUT, 1), d.reg, sv};
            (output ? p.outputs : p.inputs).push_back(SigElement{d.semantic, d.index, sv, d.reg, d.mask});
        } else if (op == "dcl_temps") {
            need(1);
            opcode = OP_DCL_TEMPS;
            body = {ParseUnsigned(line, args[0])};
        } else if (op == "mov" || op == "add" || op == "mul" || op == "dp4" || op == "sample") {
            static const std::map<std::string, std::pair<uint32_t, size_t>> kOps = {
                {"mov", {OP_MOV, 2}}, {"add", {OP_ADD, 3}}, {"mul", {OP_MUL, 3}}, {"dp4", {OP_DP4, 3}},
                {"sample", {OP_SAMPLE, 4}}};
            // The counts are enforced by need. Operand 0 is always parsed as the destination
            // (mask), and the rest as sources (swizzle).
            const auto& [code, count] = kOps.at(op);
            need(count);
            opcode = code;
            for (size_t i = 0; i < args.size(); ++i) {
                std::vector<uint32_t> t = Operand(line, args[i], i == 0);
                body.insert(body.end(), t.begin(), t.end());
            }
        } else if (op == "ret") {
            need(0);
            opcode = OP_RET;
        } else {
            Fail(line, "unknown instruction " + op);
        }
        // The length includes the opcode token itself. "ret" has no body, so its token is 1<<24 |
        // 62 = 0x0100003E; "mov r0, v0" has a 4-word body, so its length is 5.
        p.tokens.push_back(opcode | controls | (uint32_t(body.size() + 1) << 24));
        p.tokens.insert(p.tokens.end(), body.begin(), body.end());
    }
    // A source that is empty or has only comments never sets the version and fails here.
    if (!haveVersion) throw Error("shader assembly: no program");
    // Counts every word, including the version and count words.
    p.tokens[1] = uint32_t(p.tokens.size());
    return p;
}

// The layout is a count, then the table offset 8, then 24 bytes per element, then the
// NUL-terminated names, padded to 4 bytes. Name offsets count from the signature start, so with
// two elements the first name sits at 8 + 48 = 56.
std::vector<uint8_t> Signature(const std::vector<SigElement>& elements, bool output)
{
    std::vector<uint8_t> out;
    AppendU32(out, uint32_t(elements.size()));
    AppendU32(out, 8);
    const size_t namesAt = 8 + elements.size() * 24;
    std::string names;
    for (const SigElement& e : elements) {
        AppendU32(out, uint32_t(namesAt + names.size()));
        names += e.semantic;
        names += '\0';
        AppendU32(out, e.index);
        AppendU32(out, e.systemValue);
        AppendU32(out, 3);  // float
        AppendU32(out, e.reg);
        out.push_back(e.mask);
        // The second byte repeats the mask for inputs and is 0 for outputs.
        out.push_back(output ? 0 : e.mask);
        out.push_back(0);
        out.push_back(0);
    }
    out.insert(out.end(), names.begin(), names.end());
    while (out.size() % 4 != 0)
        out.push_back(0);
    return out;
}

// The block function of the container checksum (the MD5 round function).
void Md5Block(uint32_t state[4], const uint8_t block[64])
{
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                              14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
            uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        const uint32_t x = a + f + K[i] + m[g];
        b = b + ((x << S[i]) | (x >> (32 - S[i])));
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

// Skips the first 20 bytes, the magic and the 16-byte checksum slot, so the checksum can be
// computed with that slot still unfilled.
void DxbcChecksum(const uint8_t* container, size_t size, uint32_t out[4])
{
    // MD5 over bytes 20.. with the container's own padding: the bit count
    // leads the last block and the bit count / 4, odd, ends it.
    const uint8_t* data = container + 20;
    const size_t n = size - 20;
    const uint32_t bits = uint32_t(n * 8);
    const uint32_t tail = (bits >> 2) | 1;
    // These are the standard MD5 starting values.
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    size_t full = n / 64 * 64;
    for (size_t i = 0; i < full; i += 64)
        Md5Block(state, data + i);
    const size_t left = n - full;
    uint8_t block[64] = {};
    auto put = [&block](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            block[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The data, the 0x80 byte and the bit count do not all fit in one block, so the data and 0x80
    // end this block and a second block carries only the two counts.
    if (left >= 56) {
        std::memcpy(block, data + full, left);
        block[left] = 0x80;
        Md5Block(state, block);
        std::memset(block, 0, sizeof block);
        put(0, bits);
        put(60, tail);
        Md5Block(state, block);
    } else {
        // One block: the bit count, then the remaining data, then 0x80, then the tail word.
        // Example: with n = 100, full = 64 and left = 36, bits = 800 and tail = 200 | 1 = 201.
        put(0, bits);
        std::memcpy(block + 4, data + full, left);
        block[4 + left] = 0x80;
        put(60, tail);
        Md5Block(state, block);
    }
    for (int i = 0; i < 4; ++i)
        out[i] = state[i];
}

std::vector<uint32_t> AssembleSm4(const std::string& source) { return Assemble(source).tokens; }

// Header: "DXBC", a 16-byte checksum slot, version 1 at 20, total size at 24, chunk count at 28,
// then one offset per chunk. Each chunk is a 4-byte tag, a size word and its data, in ISGN, OSGN,
// SHEX order.
std::vector<uint8_t> CompileSm4(const std::string& source)
{
    Program p = Assemble(source);
    std::vector<uint8_t> shex;
    for (uint32_t t : p.tokens)
        AppendU32(shex, t);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> chunks = {
        {"ISGN", Signature(p.inputs, false)}, {"OSGN", Signature(p.outputs, true)}, {"SHEX", shex}};
    std::vector<uint8_t> out(20, 0);
    std::memcpy(out.data(), "DXBC", 4);
    AppendU32(out, 1);
    const size_t sizeAt = out.size();
    AppendU32(out, 0);
    AppendU32(out, uint32_t(chunks.size()));
    // Offsets count from the container start. With three chunks the table ends at 32 + 12, so ISGN
    // starts at 44.
    size_t offset = out.size() + chunks.size() * 4;
    for (const auto& c : chunks) {
        AppendU32(out, uint32_t(offset));
        offset += 8 + c.second.size();
    }
    for (const auto& c : chunks) {
        out.insert(out.end(), c.first, c.first + 4);
        AppendU32(out, uint32_t(c.second.size()));
        out.insert(out.end(), c.second.begin(), c.second.end());
    }
    // The size is patched before the checksum, because the checksum covers it.
    PutU32(out, sizeAt, uint32_t(out.size()));
    uint32_t sum[4];
    DxbcChecksum(out.data(), out.size(), sum);
    for (int i = 0; i < 4; ++i)
        PutU32(out, 4 + size_t(i) * 4, sum[i]);
    return out;
}

// An error text is written alone with a terminating NUL. Otherwise the blob is a 52-byte header,
// the block, uniform, sampler and input tables, the names padded to 4, and then the bytecode.
// Every offset counts from the blob start.
std::vector<uint8_t> WriteStageBlob(const StageBlob& blob)
{
    std::vector<uint8_t> out;
    if (blob.errorText) {
        out.assign(blob.errorText->begin(), blob.errorText->end());
        out.push_back(0);
        return out;
    }
    out.resize(52, 0);
    std::string names;
    std::vector<std::pair<size_t, size_t>> nameFixups;  // field position, offset in names
    // Writes a zero placeholder as the record's first word and remembers where it is, so it can be
    // patched once the names' final position is known.
    auto name = [&](const std::string& n) {
        nameFixups.emplace_back(out.size(), names.size());
        names += n;
        names += '\0';
        AppendU32(out, 0);
    };
    // Must run before each table's records are appended, because it records the current size as
    // the table offset. An empty table gets offset 0.
    auto table = [&](size_t countAt, size_t offsetAt, size_t count) {
        PutU32(out, countAt, uint32_t(count));
        PutU32(out, offsetAt, count > 0 ? uint32_t(out.size()) : 0u);
    };
    // Header words 16 and 40 are never set and stay zero.
    PutU32(out, 0, 1);
    table(4, 28, blob.blocks.size());
    for (const auto& b : blob.blocks) {
        name(b.name);
        AppendU32(out, b.slot);
        AppendU32(out, 0);
        AppendU32(out, 0);
        AppendU32(out, b.size);
    }
    table(8, 32, blob.uniforms.size());
    for (const auto& u : blob.uniforms) {
        name(u.name);
        for (uint32_t v : {u.block, u.offset, u.size, u.type, u.columns, u.rows, u.elements})
            AppendU32(out, v);
    }
    table(12, 36, blob.samplers.size());
    for (const auto& s : blob.samplers) {
        name(s.name);
        AppendU32(out, s.slot);
        AppendU32(out, 0);
    }
    table(20, 44, blob.inputs.size());
    for (const auto& in : blob.inputs) {
        name(in.semantic);
        AppendU32(out, in.index);
        AppendU32(out, 0);
        AppendU32(out, 0);
        AppendU32(out, 0);
    }
    const size_t namesAt = out.size();
    out.insert(out.end(), names.begin(), names.end());
    while (out.size() % 4 != 0)
        out.push_back(0);
    // Each name field now holds namesAt plus its offset within the names.
    for (const auto& [at, offset] : nameFixups)
        PutU32(out, at, uint32_t(namesAt + offset));
    PutU32(out, 24, uint32_t(blob.bytecode.size()));
    // The names are padded to 4, so the bytecode offset stored at 48 is always a multiple of 4.
    PutU32(out, 48, uint32_t(out.size()));
    out.insert(out.end(), blob.bytecode.begin(), blob.bytecode.end());
    return out;
}

// Writes the entry count and one reference per entry, with a null for an empty entry. Each record
// is then placed in index order, with its stage bytes right after it.
void WriteShaders(DataFile& df, const std::vector<std::optional<ShaderEntry>>& entries)
{
    Chunk& c = df.AddChunk("SHDR");
    c.U32(uint32_t(entries.size()));
    std::vector<Label> labels;
    for (const auto& e : entries) {
        if (e) {
            labels.push_back(df.NewLabel());
            c.Ref(labels.back());
        } else {
            labels.push_back(Label{});
            c.Null();
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]) continue;
        const ShaderEntry& e = *entries[i];
        c.Place(labels[i]);
        Label vertex = e.vertex ? df.NewLabel() : Label{};
        Label pixel = e.pixel ? df.NewLabel() : Label{};
        c.Str(e.name);
        // Bit 31 marks that an extension version follows the attributes.
        c.U32(e.type | (e.extensionVersion ? 0x80000000u : 0u));
        for (int k = 0; k < 6; ++k)
            c.Null();
        if (vertex) c.Ref(vertex);
        else c.Null();
        if (pixel) c.Ref(pixel);
        else c.Null();
        c.U32(uint32_t(e.attributes.size()));
        for (const std::string& a : e.attributes)
            c.Str(a);
        if (e.extensionVersion) {
            c.U32(*e.extensionVersion);
            // Version 1 adds 32 bytes of fill, and version 2 or later adds another 16.
            if (*e.extensionVersion > 0) c.Fill(8 * 4);
            if (*e.extensionVersion >= 2) c.Fill(4 * 4);
        }
        // Vertex bytes come before pixel bytes, each aligned to 4 and placed at the label
        // referenced above. A stage with no bytes has the empty label and was written as null.
        for (const auto& [label, bytes] : {std::pair{vertex, &e.vertex}, std::pair{pixel, &e.pixel}}) {
            if (!label) continue;
            c.Align(4);
            c.Place(label);
            c.Raw(**bytes);
        }
    }
}

}  // namespace datafile
