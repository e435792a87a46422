// The portal client's units, not built yet: each entry runs nothing.
#include "game/GameCode.h"
#include "game/GameUnits.h"

namespace kiln::game {

// Every entry in this unit has the same shape. It builds a ScriptScope from the entry's own code
// index, self and result, then returns result exactly as the caller passed it, so a caller reading
// it sees its own earlier value. The unnamed argc and args are never read.
RValue& GlobalScript_qbx_api(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kGlobalScript_qbx_api, self, result);
    return result;
}

// The unit's script entry adds nothing beyond its scope, and no global is bound through it.
RValue& Script_qbx_api(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_api, self, result);
    return result;
}

// No text is split and no array is written into result, so a caller that indexes the returned
// value finds only what it passed in.
RValue& Anon_keyValueSplit(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kAnon_keyValueSplit, self, result);
    return result;
}

RValue& Struct0_cachedParams(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct0_cachedParams, self, result);
    return result;
}

// The key argument goes unread. No launch parameter is looked up or cached, and repeated calls
// leave no statics behind.
RValue& Script_qbx_get_query_param(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_get_query_param, self, result);
    return result;
}

RValue& Script_qbx_profile_get_info(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_profile_get_info, self, result);
    return result;
}

RValue& Struct1_challengesDefaults(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct1_challengesDefaults, self, result);
    return result;
}

// The endpoints here run neither the callback check nor a request, so a callback is never called
// and nothing is thrown for a bad one.
RValue& Script_qbx_challenge_get_challenges(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_challenge_get_challenges, self, result);
    return result;
}

RValue& Struct2_submitDefaults(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct2_submitDefaults, self, result);
    return result;
}

RValue& Struct3_scoreBody(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct3_scoreBody, self, result);
    return result;
}

RValue& Script_qbx_challenge_submit_score(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_challenge_submit_score, self, result);
    return result;
}

RValue& Struct4_globalScoresDefaults(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct4_globalScoresDefaults, self, result);
    return result;
}

RValue& Script_qbx_challenge_get_global_scores(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_challenge_get_global_scores, self, result);
    return result;
}

RValue& Struct5_userScoresDefaults(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct5_userScoresDefaults, self, result);
    return result;
}

RValue& Script_qbx_challenge_get_user_scores(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_challenge_get_user_scores, self, result);
    return result;
}

RValue& Script_qbx_get_profile(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_get_profile, self, result);
    return result;
}

// The deprecated entries show no warning and forward to nothing.
RValue& Script_qbx_submit_challenge_score(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_submit_challenge_score, self, result);
    return result;
}

RValue& Script___qbx_struct_to_params(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript___qbx_struct_to_params, self, result);
    return result;
}

RValue& Struct6_noOptions(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct6_noOptions, self, result);
    return result;
}

RValue& Struct7_fromDefault(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct7_fromDefault, self, result);
    return result;
}

RValue& Script___qbx_struct_from_default(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript___qbx_struct_from_default, self, result);
    return result;
}

// No headers map is made, no HTTP request goes out, and no request id is registered with any
// manager.
RValue& Script___qbx_http_request(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript___qbx_http_request, self, result);
    return result;
}

RValue& Struct8_emptyReply(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct8_emptyReply, self, result);
    return result;
}

// Neither listener reads a reply map, calls a callback or raises an async event.
RValue& Script___qbx_callback_asyncListener(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript___qbx_callback_asyncListener, self, result);
    return result;
}

RValue& Anon_structToMap(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kAnon_structToMap, self, result);
    return result;
}

RValue& Script___qbx_event_asyncListener(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript___qbx_event_asyncListener, self, result);
    return result;
}

RValue& GlobalScript_http_utils(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kGlobalScript_http_utils, self, result);
    return result;
}

RValue& Script_http_utils(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_http_utils, self, result);
    return result;
}

// No manager is made or looked up; result is handed back as given.
RValue& Script_HttpManagerInstance(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_HttpManagerInstance, self, result);
    return result;
}

RValue& GlobalScript_qbx_api_config(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kGlobalScript_qbx_api_config, self, result);
    return result;
}

RValue& Script_qbx_api_config(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_api_config, self, result);
    return result;
}

// The handler constructors set no fields on self.
RValue& Struct10_requestHandlers(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct10_requestHandlers, self, result);
    return result;
}

RValue& Struct11_handler(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct11_handler, self, result);
    return result;
}

// register and unregister keep no table of requests here, so nothing is added or removed.
RValue& Anon_register(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kAnon_register, self, result);
    return result;
}

RValue& Anon_unregister(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kAnon_unregister, self, result);
    return result;
}

// The create event opens only a FrameScope over self with its code index, and no field of self is
// set.
void HttpManager_Create(CInstance* self, CInstance*) { FrameScope frame(kHttpManager_Create, self); }

// As with the create event, only a FrameScope is opened and self is left untouched.
void HttpManager_Other_62(CInstance* self, CInstance*) { FrameScope frame(kHttpManager_Other_62, self); }

// No string constants or origin are prepared here for any entry above.
void Statics_qbx_api() {}
void Statics_HttpManager_Other_62() {}
// The returned pointer is to a string literal, so it stays valid for the whole run and callers may
// keep it.
const char* Portal_Origin() { return ""; }

}  // namespace kiln::game
