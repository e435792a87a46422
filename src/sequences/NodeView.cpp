// The struct view of evaluation nodes: what a track evaluated to at the last
// step, which game code may read and change until the next evaluation.
#include "sequences/SequenceViews.h"

#include "script/RuntimeError.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceManager.h"
#include "sequences/SequenceProperty.h"
#include "sequences/Track.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

using Node = TrackEvalNode;

// Bits of evaluatedMask the writes set.
constexpr uint32_t kMatrixBits = 0xC100;  // rotation, position, scale
// Each colour write sets only its own bit, so a colorAdd write leaves the colorMultiply bit as it
// was, and the other way round.
constexpr uint32_t kColourAddBit = 0x200;
constexpr uint32_t kColourMultiplyBit = 0x400;

// Recomputes all 16 entries from the node's place, scale, angle and origin, so a transform write
// discards any entries set earlier through the "matrix" property.
void RebuildMatrix(Node& node)
{
    Matrix_PlanarTransform2D(node.matrix, node.posx, node.posy, node.scalex, node.scaley, node.rotation, node.xorigin,
                             node.yorigin);
}

// The place, angle, scale and origin rebuild the matrix; a set origin also
// outlasts the next evaluation.
template <float Node::*Field, uint8_t Override>
void WriteTransform(Node& node, const RValue* value)
{
    // Every transform row goes through here; only xorigin (1) and yorigin (2) add an override bit,
    // since the default Override of 0 leaves overrideFlags as it was.
    node.*Field = static_cast<float>(RValue_ToReal(value));
    node.overrideFlags |= Override;
    RebuildMatrix(node);
}

// Like WriteTransform but with no matrix rebuild: imageindex sets override bit 8 and imagespeed
// bit 4.
template <float Node::*Field, uint8_t Override>
void WriteOverride(Node& node, const RValue* value)
{
    node.*Field = static_cast<float>(RValue_ToReal(value));
    node.overrideFlags |= Override;
}

// A row whose reader returns the field and whose writer rebuilds the matrix; pass Override only
// for fields that must survive the next evaluation.
template <float Node::*Field, uint8_t Override = 0>
constexpr StructProperty TransformRow(const char* name)
{
    return seqprop::Row<Node, seqprop::ReadField<Field>, WriteTransform<Field, Override>>(name);
}

// ---------------------------------------------------------------- matrix

void ReadMatrix(Node& node, RValue& result, int64_t index)
{
    // An indexed read returns one element; otherwise the whole matrix is returned as a new array.
    if (index != ARRAY_INDEX_NONE) {
        // Only elements 0 to 15 exist; anything else raises the error and leaves the result unset.
        if (index < 0 || index > 15) {
            RuntimeError("trying to access index %d from an array with 16 elements", static_cast<int32_t>(index));
            return;
        }
        Result_SetReal(result, node.matrix[index]);
        return;
    }
    // The whole read starts from an empty array and appends the 16 reals in storage order.
    RValue array = RValue_Undefined();
    Array_CreateReals(&array, 0);
    for (float element : node.matrix) {
        const RValue item = RValue_Real(element);
        Array_Append(&array, &item);
    }
    Result_Set(result, array);
}

void WriteMatrix(Node& node, const RValue* value, int64_t index)
{
    if (index != ARRAY_INDEX_NONE) {
        if (index < 0 || index > 15) {
            RuntimeError("Trying to access index %d from an array with 16 elements", static_cast<int32_t>(index));
            return;
        }
        node.matrix[index] = static_cast<float>(RValue_ToReal(value));
    } else {
        // Anything that is not an array is treated like a missing one and raises the same error as
        // a wrong length.
        const RefDynamicArrayOfRValue* array = value->Kind() == KIND_ARRAY ? value->arr : nullptr;
        if (array == nullptr || array->length != 16 || array->items == nullptr) {
            RuntimeError("Invalid array passed to matrix property");
            return;
        }
        // All 16 values are converted into a local copy first, so node.matrix changes only after
        // the whole array has been read.
        float matrix[16];
        for (int i = 0; i < 16; ++i)
            matrix[i] = static_cast<float>(RValue_ToReal(&array->items[i]));
        std::copy(std::begin(matrix), std::end(matrix), node.matrix);
    }
    // A single-element write and a whole write both mark the matrix bits.
    node.evaluatedMask |= kMatrixBits;
}

// ---------------------------------------------------------------- colours

// Read whole and written whole the components run [alpha, red, green, blue];
// by index they run red, green, blue, alpha, as they are kept.
template <float (Node::*Colour)[4]>
void ReadColour(Node& node, RValue& result, int64_t index)
{
    // Storage order is red, green, blue, alpha, so c[3] is alpha.
    const float* c = node.*Colour;
    if (index != ARRAY_INDEX_NONE) {
        if (index < 0 || index > 3) {
            RuntimeError("trying to access index %d from an array with 4 elements", static_cast<int32_t>(index));
            return;
        }
        Result_SetReal(result, c[index]);
        return;
    }
    RValue array = RValue_Undefined();
    // The whole array is assembled as c[3], c[0], c[1], c[2], which is alpha first, then red,
    // green and blue.
    Array_CreateReals(&array, 4, double(c[3]), double(c[0]), double(c[1]), double(c[2]));
    Result_Set(result, array);
}

template <float (Node::*Colour)[4], uint32_t Bit>
void WriteColour(Node& node, const RValue* value, int64_t index)
{
    float* c = node.*Colour;
    // An indexed write stores one component as given and returns before the evaluated bit is set.
    if (index != ARRAY_INDEX_NONE) {
        if (index < 0 || index > 3) {
            RuntimeError("Trying to access index %d from an array with 4 elements", static_cast<int32_t>(index));
            return;
        }
        c[index] = static_cast<float>(RValue_ToReal(value));
        return;
    }
    float argb[4];
    // An array must hold four values in the order a whole read returns them, [alpha, red, green,
    // blue].
    if (value->Kind() == KIND_ARRAY) {
        const RefDynamicArrayOfRValue* array = value->arr;
        if (array == nullptr || array->length != 4 || array->items == nullptr) {
            RuntimeError(Bit == kColourMultiplyBit ? "Invalid array passed to colorMultiply property"
                                                   : "Invalid array passed to colorAdd property");
            return;
        }
        for (int i = 0; i < 4; ++i)
            argb[i] = static_cast<float>(RValue_ToReal(&array->items[i]));
    } else {
        // A colour word has alpha in bits 24-31, red in 0-7, green in 8-15 and blue in 16-23. For
        // example, 0xFF0000FF gives alpha 1, red 1, green 0 and blue 0.
        const uint32_t colour = seqprop::ColourWord(value);
        argb[0] = float((colour >> 24) & 0xFF) / 255.0f;
        argb[1] = float(colour & 0xFF) / 255.0f;
        argb[2] = float((colour >> 8) & 0xFF) / 255.0f;
        argb[3] = float((colour >> 16) & 0xFF) / 255.0f;
    }
    // The components are moved from [a, r, g, b] back into storage order [r, g, b, a].
    c[0] = argb[1];
    c[1] = argb[2];
    c[2] = argb[3];
    c[3] = argb[0];
    node.evaluatedMask |= Bit;
}

template <float (Node::*Colour)[4], uint32_t Bit>
constexpr StructProperty ColourRow(const char* name)
{
    return seqprop::ArrayRow<Node, ReadColour<Colour>, WriteColour<Colour, Bit>>(name);
}

// ---------------------------------------------------------------- values of a track type

bool OfType(const Node& node, int32_t type) { return node.track != nullptr && node.track->type == type; }

// When the node has no track, or its track is of another type, the read returns Missing (-1 by
// default; instanceID passes -4) in place of the field.
template <auto Field, int32_t Type, int Missing = -1>
void ReadOfType(Node& node, RValue& result)
{
    Result_SetReal(result, OfType(node, Type) ? double(node.*Field) : double(Missing));
}

void ReadSequence(Node& node, RValue& result)
{
    if (OfType(node, TRACK_SEQUENCE))
        Result_SetObject(result, node.sequence);
    else
        Result_SetReal(result, -1.0);
}

// Text layout values are written on nodes of text tracks only.
template <float Node::*Field, uint32_t Bit>
void WriteText(Node& node, const RValue* value)
{
    // On a node of any other track type the write is dropped silently, with no error and no mask
    // bit.
    if (!OfType(node, TRACK_TEXT)) return;
    node.*Field = static_cast<float>(RValue_ToReal(value));
    // frameSizeX and frameSizeY share bit 0x100000.
    node.evaluatedMask |= Bit;
}

template <float Node::*Field, uint32_t Bit>
constexpr StructProperty TextRow(const char* name)
{
    return seqprop::Row<Node, ReadOfType<Field, TRACK_TEXT>, WriteText<Field, Bit>>(name);
}

template <auto Link>
void ReadLink(Node& node, RValue& result)
{
    // A null link reads as -1, not as an object.
    if (VTObjectBase* object = node.*Link)
        Result_SetObject(result, object);
    else
        Result_SetReal(result, -1.0);
}

void ReadChildren(Node& node, RValue& result, int64_t index)
{
    // The children are gathered by following activeTracks through each child's next.
    std::vector<VTObjectBase*> children;
    for (Node* child = node.activeTracks; child != nullptr; child = child->next)
        children.push_back(child);
    const int32_t count = static_cast<int32_t>(children.size());
    if (index != ARRAY_INDEX_NONE) {
        // An index outside 0..count-1 sets nothing here.
        if (seqprop::IndexInRange(index, count)) Result_SetObject(result, children[size_t(index)]);
        return;
    }
    ObjectList_ToArray(result, children.data(), count);
}

// Both spellings of each colour property point at the same field, writer and bit, so they are
// interchangeable.
const StructProperty kNodeRows[] = {
    TransformRow<&Node::posx>("posx"),
    TransformRow<&Node::posy>("posy"),
    TransformRow<&Node::rotation>("rotation"),
    TransformRow<&Node::scalex>("scalex"),
    TransformRow<&Node::scaley>("scaley"),
    TransformRow<&Node::xorigin, 1>("xorigin"),
    TransformRow<&Node::yorigin, 2>("yorigin"),
    seqprop::FieldRow<&Node::gain>("gain"),
    seqprop::FieldRow<&Node::pitch>("pitch"),
    seqprop::FieldRow<&Node::falloff>("falloff"),
    seqprop::Row<Node, seqprop::ReadField<&Node::imageindex>, WriteOverride<&Node::imageindex, 8>>("imageindex"),
    seqprop::Row<Node, seqprop::ReadField<&Node::imagespeed>, WriteOverride<&Node::imagespeed, 4>>("imagespeed"),
    seqprop::ArrayRow<Node, ReadMatrix, WriteMatrix>("matrix"),
    ColourRow<&Node::colormultiply, kColourMultiplyBit>("colormultiply"),
    ColourRow<&Node::colormultiply, kColourMultiplyBit>("colourmultiply"),
    ColourRow<&Node::coloradd, kColourAddBit>("coloradd"),
    ColourRow<&Node::coloradd, kColourAddBit>("colouradd"),
    seqprop::Row<Node, ReadOfType<&Node::spriteIndex, TRACK_GRAPHIC>>("spriteIndex"),
    seqprop::Row<Node, ReadOfType<&Node::emitterIndex, TRACK_AUDIO>>("emitterIndex"),
    seqprop::Row<Node, ReadOfType<&Node::soundIndex, TRACK_AUDIO>>("soundIndex"),
    seqprop::Row<Node, ReadOfType<&Node::instanceID, TRACK_INSTANCE, -4>>("instanceID"),
    seqprop::Row<Node, ReadOfType<&Node::sequenceID, TRACK_SEQUENCE>>("sequenceID"),
    seqprop::Row<Node, ReadSequence>("sequence"),
    TextRow<&Node::frameSizeX, 0x100000>("frameSizeX"),
    TextRow<&Node::frameSizeY, 0x100000>("frameSizeY"),
    TextRow<&Node::characterSpacing, 0x200000>("characterSpacing"),
    TextRow<&Node::lineSpacing, 0x400000>("lineSpacing"),
    TextRow<&Node::paragraphSpacing, 0x800000>("paragraphSpacing"),
    seqprop::Row<Node, ReadLink<&Node::track>>("track"),
    seqprop::Row<Node, ReadLink<&Node::parent>>("parent"),
    seqprop::ArrayRow<Node, ReadChildren>("activeTracks"),
};

}  // namespace

// The row table with its length, worked out at compile time from the array.
SequenceViewRows SequenceView_NodeRows() { return {kNodeRows, int(std::size(kNodeRows))}; }
