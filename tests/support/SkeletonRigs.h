// Skeletal rigs for the tests and the fuzz seeds, written with the project's
// own writers of the rig and atlas texts: an atlas of two pages and a rig
// using every kind of bone, slot, attachment and timeline the texts know.
#pragma once
#include "datafile/AssetWriters.h"
#include "datafile/SkeletonWriter.h"

#include <string>
#include <vector>

namespace testsupport {

inline datafile::RigBone Bone(std::string name, std::string parent = "")
{
    datafile::RigBone b;
    b.name = std::move(name);
    b.parent = std::move(parent);
    return b;
}

inline datafile::AtlasRegionRecord Region(std::string name, int32_t x, int32_t y, int32_t width, int32_t height)
{
    datafile::AtlasRegionRecord r;
    r.name = std::move(name);
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    return r;
}

// Page "rig.png" (128 x 64): "head" and "head_b" (20 x 10 side by side), "arm"
// (16 x 8 stored turned, cut from a 20 x 12 picture at 2, 2), "skin" (32 x 32);
// page "extra.png" (32 x 32): "gem" (8 x 8).
inline std::vector<datafile::AtlasPageRecord> FullAtlas()
{
    datafile::AtlasPageRecord rig{"rig.png", 128, 64, {}};
    rig.regions.push_back(Region("head", 0, 0, 20, 10));
    rig.regions.push_back(Region("head_b", 20, 0, 20, 10));
    datafile::AtlasRegionRecord arm = Region("arm", 40, 0, 16, 8);
    arm.rotate = true;
    arm.originalWidth = 20;
    arm.originalHeight = 12;
    arm.offsetX = 2;
    arm.offsetY = 2;
    rig.regions.push_back(arm);
    rig.regions.push_back(Region("skin", 0, 16, 32, 32));
    datafile::AtlasPageRecord extra{"extra.png", 32, 32, {Region("gem", 0, 0, 8, 8)}};
    return {rig, extra};
}

inline datafile::RigKey Key(float time, std::vector<float> values, datafile::RigCurve curve = {})
{
    datafile::RigKey key;
    key.time = time;
    key.values = std::move(values);
    key.curve = curve;
    return key;
}

inline datafile::RigKey TextKey(float time, std::string text)
{
    datafile::RigKey key;
    key.time = time;
    key.text = std::move(text);
    return key;
}

inline datafile::RigCurve Bezier(float cx1, float cy1, float cx2, float cy2)
{
    datafile::RigCurve c;
    c.kind = datafile::RigCurve::Bezier;
    c.cx1 = cx1;
    c.cy1 = cy1;
    c.cx2 = cx2;
    c.cy2 = cy2;
    return c;
}

inline datafile::RigCurve Stepped()
{
    datafile::RigCurve c;
    c.kind = datafile::RigCurve::Stepped;
    return c;
}

inline datafile::RigAttachment Polygon(std::string slot, std::string name, std::string type, std::vector<float> vertices)
{
    datafile::RigAttachment a;
    a.slot = std::move(slot);
    a.name = std::move(name);
    a.type = std::move(type);
    a.vertices = std::move(vertices);
    return a;
}

// Bones root, hip (at 0, 10), arm (on hip at 10, 0, turned 30, no scale
// taken), tail (on root, its own axes); slots body (region "head"), arm
// (region "arm", additive), skin (mesh weighted on hip and arm, dark colour),
// hitbox (box), mask (clip ending after skin); skins "default" and "b" (body's
// "head" on region "head_b"); events "step" and "shout"; animations "walk"
// (every timeline kind) and "idle".
inline datafile::RigRecord FullRig()
{
    datafile::RigRecord rig;
    rig.bones.push_back(Bone("root"));
    datafile::RigBone hip = Bone("hip", "root");
    hip.y = 10;
    hip.length = 12;
    rig.bones.push_back(hip);
    datafile::RigBone arm = Bone("arm", "hip");
    arm.x = 10;
    arm.rotation = 30;
    arm.scaleX = 1.5f;
    arm.inherit = "noScale";
    rig.bones.push_back(arm);
    datafile::RigBone tail = Bone("tail", "root");
    tail.x = -5;
    tail.shearX = 10;
    tail.inherit = "noRotationOrScale";
    rig.bones.push_back(tail);

    rig.slots.push_back({"body", "hip", "ffffffff", "", "head", ""});
    rig.slots.push_back({"arm", "arm", "ff8040c0", "", "arm", "additive"});
    rig.slots.push_back({"skin", "root", "", "102030", "mesh", "multiply"});
    rig.slots.push_back({"hitbox", "root", "", "", "box", ""});
    rig.slots.push_back({"mask", "root", "", "", "clip", "screen"});

    datafile::RigSkin base{"default", {}};
    datafile::RigAttachment head;
    head.slot = "body";
    head.name = "head";
    head.y = 5;
    base.attachments.push_back(head);
    datafile::RigAttachment armRegion;
    armRegion.slot = "arm";
    armRegion.name = "arm";
    armRegion.rotation = 90;
    armRegion.scaleX = 2;
    armRegion.color = "ffffff80";
    base.attachments.push_back(armRegion);
    datafile::RigAttachment mesh;
    mesh.slot = "skin";
    mesh.name = "mesh";
    mesh.type = "mesh";
    mesh.path = "skin";
    mesh.weights = {{{1, 0, 0, 1}}, {{1, 10, 0, 0.5f}, {2, 0, 0, 0.5f}}, {{2, 0, 10, 1}}};
    mesh.uvs = {0, 0, 1, 0, 0, 1};
    mesh.triangles = {0, 1, 2};
    base.attachments.push_back(mesh);
    base.attachments.push_back(Polygon("hitbox", "box", "box", {-10, -10, 10, -10, 10, 10, -10, 10}));
    datafile::RigAttachment clip = Polygon("mask", "clip", "clip", {-20, -20, 20, -20, 0, 20});
    clip.end = "skin";
    base.attachments.push_back(clip);
    rig.skins.push_back(base);
    datafile::RigSkin b{"b", {}};
    datafile::RigAttachment headB = head;
    headB.path = "head_b";
    b.attachments.push_back(headB);
    rig.skins.push_back(b);

    rig.events.push_back({"step", 1, 0.5f, "left"});
    rig.events.push_back({"shout", 0, 0, ""});

    datafile::RigAnimation walk;
    walk.name = "walk";
    datafile::RigBoneTimelines hipKeys{"hip", {}, {}, {}, {}};
    hipKeys.rotate = {Key(0, {0}, Bezier(0.25f, 0, 0.75f, 1)), Key(1, {30})};
    hipKeys.translate = {Key(0, {0, 0}), Key(1, {4, -2})};
    hipKeys.scale = {Key(0, {1, 1}), Key(1, {2, 0.5f})};
    hipKeys.shear = {Key(0.5f, {5, 0}, Stepped())};
    walk.bones.push_back(hipKeys);
    datafile::RigSlotTimelines bodyKeys{"body", {}, {}, {}};
    bodyKeys.color = {TextKey(0, "ffffffff"), TextKey(1, "00000000")};
    walk.slots.push_back(bodyKeys);
    datafile::RigSlotTimelines skinKeys{"skin", {}, {}, {}};
    datafile::RigKey two = TextKey(0, "ffffffff");
    two.dark = "000000";
    datafile::RigKey two2 = TextKey(1, "808080ff");
    two2.dark = "ff0000";
    skinKeys.twoColor = {two, two2};
    walk.slots.push_back(skinKeys);
    datafile::RigSlotTimelines armKeys{"arm", {}, {}, {}};
    armKeys.attachment = {TextKey(0, "arm"), TextKey(0.5f, "")};
    walk.slots.push_back(armKeys);
    datafile::RigDeform deform{"default", "skin", "mesh", {}};
    datafile::RigKey d0 = Key(0, {});
    datafile::RigKey d1 = Key(1, {3, 4});
    d1.offset = 2;
    deform.keys = {d0, d1};
    walk.deform.push_back(deform);
    datafile::RigKey order;
    order.time = 0.5f;
    order.order = {"mask", "hitbox", "skin", "arm", "body"};
    walk.drawOrder = {order};
    datafile::RigKey step = TextKey(0.25f, "step");
    step.intValue = 7;
    datafile::RigKey shout = TextKey(0.5f, "shout");
    shout.stringValue = "hey";
    walk.events = {step, shout};
    rig.animations.push_back(walk);

    datafile::RigAnimation idle;
    idle.name = "idle";
    datafile::RigBoneTimelines idleKeys{"hip", {}, {}, {}, {}};
    idleKeys.rotate = {Key(0, {-10}, Stepped()), Key(2, {10})};
    idle.bones.push_back(idleKeys);
    rig.animations.push_back(idle);
    return rig;
}

// The skeleton block (version 3) of a rig over FullAtlas, its two page
// textures unreadable bytes (posing needs no page image).
inline std::vector<uint8_t> RigBlock(const datafile::RigRecord& rig)
{
    datafile::SkeletonRecord k;
    k.json = datafile::RigJson(rig);
    k.atlas = datafile::AtlasText(FullAtlas());
    k.textures = {{128, 64, {1}}, {32, 32, {2}}};
    return datafile::SkeletonBlock(k);
}

}  // namespace testsupport
