// The portal client's reply routing: the units http_utils (finding or making
// the one objHttpManager) and qbx_api_config, and the events of
// objHttpManager, which keeps the pending requests and hands each completed
// reply to the listener chosen for it.
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "world/InstanceBuiltins.h"
#include "runner/InstanceRef.h"

namespace kiln::game {

namespace {

// The unit's string constants, in source order ("status" is read to tell a
// completed reply from a progress report).
enum ManagerString {
    // The enumerators index s_managerStrings and the count sizes it; a new key must go before
    // kManagerStringCount.
    kId,
    kStatus,
    kManagerStringCount
};
RValue s_managerStrings[kManagerStringCount];

}  // namespace

void Statics_HttpManager_Other_62()
{
    // These are filled once, and HttpManager_Other_62 uses both strings as keys into async_load.
    Static_MakeString(s_managerStrings[kId], "id");
    Static_MakeString(s_managerStrings[kStatus], "status");
}

// ---------------------------------------------------------------- http_utils and qbx_api_config

RValue& GlobalScript_http_utils(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kGlobalScript_http_utils, self, result);
    Value method;
    scope.Line(1);
    // Each global script publishes methods bound to self as globals, and other code reaches these
    // scripts through those globals.
    MakeMethod(method, Script_http_utils, self);
    SetGlobal(var::http_utils, method);
    scope.Line(3);
    MakeMethod(method, Script_HttpManagerInstance, self);
    SetGlobal(var::HttpManagerInstance, method);
    return result;
}

RValue& Script_http_utils(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_http_utils, self, result);
    // This only returns result unchanged.
    return result;
}

RValue& Script_HttpManagerInstance(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_HttpManagerInstance, self, result);
    bool found = false;
    // The found flag keeps the first manager visited and ignores the rest, so one id is returned
    // even if several exist.
    With(self, other, RValue_Real(kObj_objHttpManager), [&](CInstance* manager, CInstance*) {
        if (found) return;
        found = true;
        result = RValue_Real(Instance_GetId(manager));
    });
    if (found) return result;
    // When no manager exists yet, one is made at (0, 0) with depth 0, and its id becomes the
    // result.
    return Call(fn::instance_create_depth, self, other, result, RValue_Real(0), RValue_Real(0), RValue_Real(0),
                RValue_Real(kObj_objHttpManager));
}

RValue& GlobalScript_qbx_api_config(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kGlobalScript_qbx_api_config, self, result);
    Value method;
    MakeMethod(method, Script_qbx_api_config, self);
    SetGlobal(var::qbx_api_config, method);
    return result;
}

RValue& Script_qbx_api_config(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_api_config, self, result);
    return result;
}

// ---------------------------------------------------------------- objHttpManager

void HttpManager_Create(CInstance* self, CInstance* other)
{
    FrameScope frame(kHttpManager_Create, self);
    VTObjectBase* statics = StaticsOf(kHttpManager_Create);
    // Only one manager outlives its Create event: a later one destroys itself.
    frame.Line(2);
    const int32_t objectIndex = Instance_GetObjectIndex(self);
    // When several managers exist, only the one that instance_find reports at index 0 goes on. The
    // return after the destroy stops a doomed instance from building handlers and methods.
    if (DirectCall_InstanceNumber(self, other, objectIndex) > 1) {
        Value first(RValue_Undefined());
        Call(fn::instance_find, self, other, first, RValue_Real(objectIndex), RValue_Real(0));
        const RValue own = RValue_Real(Instance_GetId(self));
        if (NotEqual(first, own)) {
            frame.Line(3);
            DirectCall_InstanceDestroy(self, other, 0, nullptr);
            return;
        }
    }
    frame.Line(7);
    Value made(RValue_Undefined());
    // requestHandlers starts empty and is keyed by request id. The register and unregister methods
    // below edit it, and the async event reads it.
    NewStruct(statics, var::struct10, Struct10_requestHandlers, self, other, made);
    SetSelf(self, var::requestHandlers, made);
    frame.Line(9);
    MakeMethod(made, Anon_register, self);
    SetSelf(self, var::register_, made);
    frame.Line(17);
    MakeMethod(made, Anon_unregister, self);
    SetSelf(self, var::unregister, made);
}

RValue& Struct10_requestHandlers(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct10_requestHandlers, self, result);
    ConstructorBegin(kStruct10_requestHandlers, self);
    return result;
}

RValue& Struct11_handler(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kStruct11_handler, self, result);
    ConstructorBegin(kStruct11_handler, self);
    // Argument 0 is the callback and argument 1 the listener. Anon_register passes them in that
    // order, the reverse of its own arguments.
    SetSelf(self, var::asyncCallback, Arg(argc, args, 0));
    SetSelf(self, var::asyncListener, Arg(argc, args, 1));
    return result;
}

RValue& Anon_register(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kAnon_register, self, result);
    RValue& requestId = Arg(argc, args, 0);
    RValue& listener = Arg(argc, args, 1);
    RValue& callback = Arg(argc, args, 2);
    scope.Line(10);
    Value handler(RValue_Undefined()), handlers;
    NewStruct(scope.Statics(), var::struct11, Struct11_handler, self, other, handler, callback, listener);
    scope.Line(14);
    GetSelf(self, var::requestHandlers, handlers);
    // The handler is stored under the request id itself, the same key the async event later looks
    // up; the id is also the return value.
    StructSet(self, other, handlers, requestId, handler);
    scope.Line(15);
    result = requestId;
    return result;
}

RValue& Anon_unregister(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kAnon_unregister, self, result);
    scope.Line(18);
    Value handlers;
    GetSelf(self, var::requestHandlers, handlers);
    StructRemove(self, other, handlers, Arg(argc, args, 0));
    return result;
}

void HttpManager_Other_62(CInstance* self, CInstance* other)
{
    FrameScope frame(kHttpManager_Other_62, self);
    Value load, status(RValue_Undefined());
    GetBuiltin(self, var::async_load, load);
    // Progress reports of a reply still arriving (status 1) carry no result:
    // only the completed reply goes to the listener, which is then dropped.
    Call(fn::ds_map_find_value, self, other, status, load, s_managerStrings[kStatus]);
    // A status above 0 ends the event here; a status of 0 or below goes on to the listener.
    if (Greater(status, RValue_Real(0))) return;
    frame.Line(1);
    Value requestId(RValue_Undefined()), handlers, exists(RValue_Undefined());
    Call(fn::ds_map_find_value, self, other, requestId, load, s_managerStrings[kId]);
    frame.Line(2);
    GetSelf(self, var::requestHandlers, handlers);
    // A reply whose id was never registered, or was already delivered and removed, stops here.
    Call(fn::variable_struct_exists, self, other, exists, handlers, requestId);
    if (!Truth(exists)) return;
    frame.Line(3);
    Value handler(RValue_Undefined()), listener, callback, ignored(RValue_Undefined());
    Call(fn::variable_struct_get, self, other, handler, handlers, requestId);
    GetMember(handler, var::asyncListener, listener);
    GetMember(handler, var::asyncCallback, callback);
    frame.Line(6);
    // The listener is called as a method, with async_load as its first argument and the stored
    // callback as its second.
    CallMethod(self, other, ignored, listener, load, callback);
    frame.Line(7);
    // The entry is removed after the call, so each request is delivered once; a repeated
    // completion for the same id stops at the existence check.
    StructRemove(self, other, handlers, requestId);
}

}  // namespace kiln::game
