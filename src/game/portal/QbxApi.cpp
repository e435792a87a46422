// The portal client's unit qbx_api: launch parameters, the profile, challenge
// and score endpoints, and the two listeners that hand a reply to the
// caller's callback or raise it as an Async Social event.
#include "core/VTObject.h"
#include "game/GameCode.h"
#include "game/GameUnits.h"
#include "host/HostEnv.h"
#include "world/ObjectBuiltins.h"

#include <string>

namespace kiln::game {

namespace {

// The unit's string constants, in source order.
enum QbxString {
    // Each enumerator indexes s_qbxStrings. Statics_qbx_api assigns the texts by index, so
    // reordering the enum is harmless as long as every entry still gets a text there.
    kUrlProfile,  // origin + "/pz/profile"
    kUrlGames,    // origin + "/pz/games/"
    kUrlV2,       // origin + "/pz/v2"
    kEquals,
    kGame,
    kTrack,
    kChallenge,
    kGet,
    kPost,
    kChallengesPath,
    kChallengesSlash,
    kScoresPath,
    kUserScoresPath,
    kGamesPath,
    kPage,
    kPageSize,
    kTrackId,
    kQuestion,
    kAmpersand,
    kEmpty,
    kContentType,
    kJson,
    kCredentials,
    kTrue,
    kResultKey,
    kStatusKey,
    kIdKey,
    kHttpStatusKey,
    kHttpStatusName,
    kSuccessKey,
    kProfileCallbackError,
    kChallengesCallbackError,
    kChallengesMissing,
    kSubmitCallbackError,
    kSubmitMissing,
    kGlobalCallbackError,
    kGlobalMissing,
    kUserCallbackError,
    kUserMissing,
    kProfileDeprecated,
    kSubmitDeprecated,
    // kQbxStringCount must stay last. It sizes s_qbxStrings and the texts table and bounds the
    // fill loop, so an entry added after it would have no slot.
    kQbxStringCount,
};
// Statics_qbx_api fills this table. Until it has run, S hands out default-constructed values, so
// every function below requires Statics_qbx_api to have run first.
RValue s_qbxStrings[kQbxStringCount];

// Returns a reference into the table, not a copy. Any enumerator below kQbxStringCount is a valid
// index.
const RValue& S(QbxString k) { return s_qbxStrings[k]; }

// The portal origin: scheme and host, a deployment setting. The default names
// no real host, so a build without the setting reaches nobody.
std::string s_origin;

}  // namespace

// The pointer comes from s_origin.c_str(), so it is valid only until s_origin is next assigned, as
// another run of Statics_qbx_api would do. A caller that keeps it past that point must copy it.
const char* Portal_Origin() { return s_origin.c_str(); }

void Statics_qbx_api()
{
    // value_or takes the setting when the host has one and falls back to the placeholder
    // otherwise. The three endpoint roots below are built from whichever was chosen.
    s_origin = Host_GetEnv("KILN_PORTAL_ORIGIN").value_or("https://portal.invalid");
    // The table is zero-initialized, so a slot left unassigned would reach Static_MakeString as a
    // null pointer. Each enumerator below gets a text.
    const char* texts[kQbxStringCount] = {};
    // texts keeps c_str pointers into these locals, which live to the end of the function and so
    // through the fill loop. They must not become temporaries.
    const std::string profile = s_origin + "/pz/profile", games = s_origin + "/pz/games/", v2 = s_origin + "/pz/v2";
    texts[kUrlProfile] = profile.c_str();
    texts[kUrlGames] = games.c_str();
    texts[kUrlV2] = v2.c_str();
    texts[kEquals] = "=";
    texts[kGame] = "game";
    texts[kTrack] = "track";
    texts[kChallenge] = "challenge";
    texts[kGet] = "GET";
    texts[kPost] = "POST";
    texts[kChallengesPath] = "/challenges";
    texts[kChallengesSlash] = "/challenges/";
    texts[kScoresPath] = "/scores";
    texts[kUserScoresPath] = "/user-scores";
    texts[kGamesPath] = "/games/";
    texts[kPage] = "page";
    texts[kPageSize] = "pageSize";
    texts[kTrackId] = "trackId";
    texts[kQuestion] = "?";
    texts[kAmpersand] = "&";
    texts[kEmpty] = "";
    texts[kContentType] = "Content-Type";
    texts[kJson] = "application/json";
    texts[kCredentials] = "Access-Control-Allow-Credentials";
    texts[kTrue] = "true";
    texts[kResultKey] = "result";
    texts[kStatusKey] = "status";
    texts[kIdKey] = "id";
    texts[kHttpStatusKey] = "http_status";
    texts[kHttpStatusName] = "httpStatus";
    texts[kSuccessKey] = "success";
    texts[kProfileCallbackError] = "[ERROR] qbx_profile_get_info, param 'callback' must be of type method.";
    texts[kChallengesCallbackError] = "[ERROR] qbx_challenge_get_challenges, param 'callback' must be of type method.";
    texts[kChallengesMissing] = "[ERROR] qbx_challenge_get_challenges, required query params not found.";
    texts[kSubmitCallbackError] = "[ERROR] qbx_challenge_submit_score, param 'callback' must be of type method.";
    texts[kSubmitMissing] = "[ERROR] qbx_challenge_submit_score, required query params not found.";
    texts[kGlobalCallbackError] = "[ERROR] qbx_challenge_get_global_scores, param 'callback' must be of type method.";
    texts[kGlobalMissing] = "[ERROR] qbx_challenge_get_global_scores, required query params not found.";
    texts[kUserCallbackError] = "[ERROR] qbx_challenge_get_user_scores, param 'callback' must be of type method.";
    texts[kUserMissing] = "[ERROR] qbx_challenge_get_user_scores, required query params not found.";
    texts[kProfileDeprecated] = "[WARNING] qbx_get_profile, function is deprecated and will be removed in the "
                                "future; use 'qbx_profile_get_info' instead.";
    texts[kSubmitDeprecated] = "[WARNING] qbx_submit_challenge_score, function is deprecated and will be removed "
                               "in the future; use 'qbx_challenge_submit_score' instead.";
    // Makes each script string from its text in enum order, e.g. s_qbxStrings[kEquals] from "=".
    // Running this again replaces every slot.
    for (int k = 0; k < kQbxStringCount; ++k)
        Static_MakeString(s_qbxStrings[k], texts[k]);
}

namespace {

// Asks the script builtin is_undefined and converts its answer with Truth, so the test follows the
// script's own rules rather than comparing kinds here.
bool IsUndefined(CInstance* self, CInstance* other, const RValue& value)
{
    Value answer(RValue_Undefined());
    Call(fn::is_undefined, self, other, answer, value);
    return Truth(answer);
}

// A launch parameter, through qbx_get_query_param.
void QueryParam(CInstance* self, CInstance* other, QbxString key, Value& out)
{
    // out is reset first so that CallDirect writes into a fresh value. A key absent from the
    // launch parameters comes back as whatever the cached lookup yields for a missing member.
    out.Take(RValue_Undefined());
    CallDirect(Script_qbx_get_query_param, self, other, out.v, S(key));
}

// A text that enters a URL: everything but the unreserved characters
// percent-encoded, so that a launch parameter cannot reach another path or
// query of the portal. Values that are no text are left for the
// concatenation to refuse.
void UrlPiece(const RValue& value, Value& out)
{
    if (value.Kind() != KIND_STRING) {
        out = value;
        return;
    }
    // Worked example: "a b/c" becomes "a%20b%2Fc". Space is byte 0x20, so c >> 4 picks '2' and c &
    // 15 picks '0'; '/' is 0x2F, which gives '2' and 'F'. The bytes of a multi-byte UTF-8
    // character are encoded one by one.
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // Iterating as unsigned char keeps c >> 4 within 0..15 for bytes from 0x80 up, where a signed
    // char would give a negative index into kHex. The std::string is built from the C string, so
    // the text ends at its first NUL byte.
    for (const unsigned char c : std::string(RValue_GetCString(&value))) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    out.Take(RValue_Undefined());
    RValue_SetString(&out.v, encoded.c_str());
}

// text += piece (script string concatenation).
void Append(Value& text, const RValue& piece) { text.v += piece; }
// Used for every value taken from launch parameters or options. Fixed path parts and parameter
// names go through Append unescaped.
void AppendUrlPiece(Value& text, const RValue& piece)
{
    Value encoded;
    UrlPiece(piece, encoded);
    text.v += encoded.v;
}

// A static of the function: unset until its first call set it.
bool FirstCall(VTObjectBase* statics, const VariableRef& variable)
{
    Value current;
    GetSelf(AsInstance(statics), variable, current);
    return current.v.Kind() == KIND_UNSET;
}

// Steps 2 and 3 of every endpoint: the callback check, then the listener.
void CheckCallback(CInstance* self, CInstance* other, const RValue& callback, QbxString message, Value& listener)
{
    const bool undefined = IsUndefined(self, other, callback);
    if (!undefined) {
        Value method(RValue_Undefined());
        Call(fn::is_method, self, other, method, callback);
        if (!Truth(method)) Throw(S(message));
    }
    listener.Take(undefined ? FunctionValue(fn::script_qbx_event_asyncListener)
                            : FunctionValue(fn::script_qbx_callback_asyncListener));
}

// _defaultOptions, built at the function's first call by its constructor.
template <class Build>
void Defaults(VTObjectBase* statics, Value& out, Build&& build)
{
    if (FirstCall(statics, var::l_defaultOptions)) {
        Value made(RValue_Undefined());
        build(made);
        SetSelf(AsInstance(statics), var::l_defaultOptions, made);
    }
    GetSelf(AsInstance(statics), var::l_defaultOptions, out);
}

void Member(const RValue& holder, const VariableRef& variable, Value& out) { GetMember(holder, variable, out); }

// The ?trackId=..&pageSize=..&page=..& query of the listing endpoints.
void Query(CInstance* self, CInstance* other, const RValue& options, Value& out)
{
    Value keys(RValue_Undefined());
    NewArray(self, other, keys, S(kPage), S(kPageSize), S(kTrackId));
    out.Take(RValue_Undefined());
    CallDirect(Script___qbx_struct_to_params, self, other, out.v, options, keys);
}

// Hands back what __qbx_http_request returns, which is the result of the manager's register
// method.
RValue& Request(CInstance* self, CInstance* other, RValue& result, const RValue& url, QbxString method,
                const RValue& listener, const RValue& callback, const RValue& body)
{
    return CallDirect(Script___qbx_http_request, self, other, result, url, S(method), listener, callback, body);
}

}  // namespace

RValue& GlobalScript_qbx_api(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kGlobalScript_qbx_api, self, result);
    // Each row pairs a global with its compiled function. To add an entry point, add a row, and
    // the method is bound to self like the rest.
    struct Binding {
        VariableRef& variable;
        CompiledScriptFunction function;
    };
    const Binding bindings[] = {
        {var::qbx_api, Script_qbx_api},
        {var::qbx_get_query_param, Script_qbx_get_query_param},
        {var::qbx_profile_get_info, Script_qbx_profile_get_info},
        {var::qbx_challenge_get_challenges, Script_qbx_challenge_get_challenges},
        {var::qbx_challenge_submit_score, Script_qbx_challenge_submit_score},
        {var::qbx_challenge_get_global_scores, Script_qbx_challenge_get_global_scores},
        {var::qbx_challenge_get_user_scores, Script_qbx_challenge_get_user_scores},
        {var::qbx_get_profile, Script_qbx_get_profile},
        {var::qbx_submit_challenge_score, Script_qbx_submit_challenge_score},
        {var::p_qbx_struct_to_params, Script___qbx_struct_to_params},
        {var::p_qbx_struct_from_default, Script___qbx_struct_from_default},
        {var::p_qbx_http_request, Script___qbx_http_request},
        {var::p_qbx_callback_asyncListener, Script___qbx_callback_asyncListener},
        {var::p_qbx_event_asyncListener, Script___qbx_event_asyncListener},
    };
    // line starts at 1 and advances once per row, so scope.Line reports which binding was being
    // made, e.g. 3 for qbx_profile_get_info.
    int32_t line = 1;
    for (const Binding& binding : bindings) {
        scope.Line(line++);
        Value method;
        MakeMethod(method, binding.function, self);
        SetGlobal(binding.variable, method);
    }
    return result;
}

RValue& Script_qbx_api(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kScript_qbx_api, self, result);
    return result;
}

// ---------------------------------------------------------------- launch parameters

RValue& Anon_keyValueSplit(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kAnon_keyValueSplit, self, result);
    RValue& text = Arg(argc, args, 0);
    RValue& separator = Arg(argc, args, 1);
    Value position(RValue_Undefined());
    // string_pos counts from 1 and gives 0 when the separator is absent, so a parameter without
    // "=" maps to true, e.g. "-debug" becomes ["-debug", true].
    Call(fn::string_pos, self, other, position, separator, text);
    if (Equal(position, RValue_Real(0))) return NewArray(self, other, result, text, g_StaticTrue);
    Value key(RValue_Undefined()), value(RValue_Undefined()), length(RValue_Undefined());
    // Worked example with "game=g1": position is 5, so the key is the 4 characters from 1, "game".
    // Length is 7, so the value starts at 6 with count 6, which covers the 2 characters left,
    // "g1". Only the first separator splits: "a=b=c" gives "a" and "b=c".
    Call(fn::string_copy, self, other, key, text, RValue_Real(1), RValue_Real(Number(position) - 1));
    Call(fn::string_length, self, other, length, text);
    Call(fn::string_copy, self, other, value, text, RValue_Real(Number(position) + 1), RValue_Real(Number(length) - 1));
    return NewArray(self, other, result, key, value);
}

RValue& Struct0_cachedParams(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct0_cachedParams, self, result);
    ConstructorBegin(kStruct0_cachedParams, self);
    return result;
}

RValue& Script_qbx_get_query_param(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_qbx_get_query_param, self, result);
    VTObjectBase* statics = scope.Statics();
    CInstance* own = AsInstance(statics);
    // The first call stores undefined, not unset, in l_cachedParams, so FirstCall is false
    // afterwards. It also makes the keyValueSplit method once. The cache itself is built on the
    // first lookup below.
    if (FirstCall(statics, var::l_cachedParams)) {
        SetSelf(own, var::l_cachedParams, g_StaticUndefined);
        Value split;
        MakeMethod(split, Anon_keyValueSplit, nullptr);
        SetSelf(own, var::keyValueSplit, split);
    }
    Value cached;
    GetSelf(own, var::l_cachedParams, cached);
    // The launch parameters are read only while the cache is undefined. Every later call answers
    // from the struct without reading the parameters again.
    if (IsUndefined(self, other, cached)) {
        NewStruct(statics, var::struct0, Struct0_cachedParams, self, other, cached);
        SetSelf(own, var::l_cachedParams, cached);
        for (int32_t i = 0;; ++i) {
            Value count(RValue_Undefined());
            // parameter_count is asked again on each pass, before any parameter is read. With a
            // count of 0 the cache stays an empty struct.
            Call(fn::parameter_count, self, other, count);
            if (!Less(RValue_Real(i), count)) break;
            Value parameter(RValue_Undefined()), split, pair(RValue_Undefined());
            Call(fn::parameter_string, self, other, parameter, RValue_Real(i));
            GetSelf(own, var::keyValueSplit, split);
            CallMethod(self, other, pair, split, parameter, S(kEquals));
            // A key that appears twice keeps its last value, because StructSet overwrites the
            // earlier one.
            StructSet(self, other, cached, Element(pair, 0), Element(pair, 1));
        }
    }
    // A name not in the cache yields whatever variable_struct_get gives for a missing member, and
    // the endpoints treat that as missing through IsUndefined.
    return Call(fn::variable_struct_get, self, other, result, cached, Arg(argc, args, 0));
}

// ---------------------------------------------------------------- endpoints

RValue& Script_qbx_profile_get_info(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_qbx_profile_get_info, self, result);
    RValue& callback = Arg(argc, args, 0);
    Value listener;
    CheckCallback(self, other, callback, kProfileCallbackError, listener);
    // No body is sent; __qbx_http_request turns the undefined body into the empty string.
    return Request(self, other, result, S(kUrlProfile), kGet, listener, callback, g_StaticUndefined);
}

RValue& Struct1_challengesDefaults(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kStruct1_challengesDefaults, self, result);
    ConstructorBegin(kStruct1_challengesDefaults, self);
    // Arguments are taken in the order trackId, pageSize, page.
    SetSelf(self, var::trackId, Arg(argc, args, 0));
    SetSelf(self, var::pageSize, Arg(argc, args, 1));
    SetSelf(self, var::page, Arg(argc, args, 2));
    return result;
}

RValue& Script_qbx_challenge_get_challenges(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_qbx_challenge_get_challenges, self, result);
    VTObjectBase* statics = scope.Statics();
    RValue& callback = Arg(argc, args, 0);
    Value defaults;
    // The defaults take trackId from the "track" launch parameter and leave pageSize and page
    // undefined, so those two stay out of the query unless options give them.
    Defaults(statics, defaults, [&](Value& made) {
        Value track;
        QueryParam(self, other, kTrack, track);
        NewStruct(statics, var::struct1, Struct1_challengesDefaults, self, other, made, track, g_StaticUndefined,
                  g_StaticUndefined);
    });
    Value listener;
    CheckCallback(self, other, callback, kChallengesCallbackError, listener);
    Value options(RValue_Undefined()), game, trackId;
    // Options override the defaults key by key. An option that is undefined or pointer_null falls
    // back to the default.
    CallDirect(Script___qbx_struct_from_default, self, other, options.v, defaults, Arg(argc, args, 1));
    QueryParam(self, other, kGame, game);
    Member(options, var::trackId, trackId);
    // game always comes from the launch parameters, while trackId may come from options, so a
    // caller can choose the track but never the game.
    if (IsUndefined(self, other, game) || IsUndefined(self, other, trackId)) Throw(S(kChallengesMissing));
    Value url, query;
    // E.g. game "g1" and trackId "t 2" give origin + "/pz/games/g1/challenges?trackId=t%202&".
    url = S(kUrlGames);
    AppendUrlPiece(url, game);
    Append(url, S(kChallengesPath));
    Query(self, other, options, query);
    Append(url, query);
    return Request(self, other, result, url, kGet, listener, callback, g_StaticUndefined);
}

RValue& Struct2_submitDefaults(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kStruct2_submitDefaults, self, result);
    ConstructorBegin(kStruct2_submitDefaults, self);
    SetSelf(self, var::challengeId, Arg(argc, args, 0));
    return result;
}

RValue& Struct3_scoreBody(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kStruct3_scoreBody, self, result);
    ConstructorBegin(kStruct3_scoreBody, self);
    SetSelf(self, var::releaseTrackId, Arg(argc, args, 0));
    SetSelf(self, var::score, Arg(argc, args, 1));
    SetSelf(self, var::hash, Arg(argc, args, 2));
    return result;
}

RValue& Script_qbx_challenge_submit_score(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_qbx_challenge_submit_score, self, result);
    ArgCopies a(argc, args, 3);  // score, callback, options
    VTObjectBase* statics = scope.Statics();
    Value defaults;
    Defaults(statics, defaults, [&](Value& made) {
        Value challenge;
        QueryParam(self, other, kChallenge, challenge);
        NewStruct(statics, var::struct2, Struct2_submitDefaults, self, other, made, challenge);
    });
    Value listener;
    CheckCallback(self, other, a[1], kSubmitCallbackError, listener);
    {
        Value rounded(RValue_Undefined());
        // Rounding happens before both the hash and the body, so both carry the same number; e.g.
        // 12.6 becomes 13 in each.
        Call(fn::round, self, other, rounded, a[0]);
        a[0] = rounded.v;
    }
    Value options(RValue_Undefined()), game, track, challengeId;
    // challengeId may come from options, but game and track always come from the launch
    // parameters. All three must be defined, or the call throws before any request.
    CallDirect(Script___qbx_struct_from_default, self, other, options.v, defaults, a[2]);
    QueryParam(self, other, kGame, game);
    QueryParam(self, other, kTrack, track);
    Member(options, var::challengeId, challengeId);
    if (IsUndefined(self, other, game) || IsUndefined(self, other, track) || IsUndefined(self, other, challengeId))
        Throw(S(kSubmitMissing));
    // The check value is over the values as they are; only the URL escapes them.
    Value checked, scoreText(RValue_Undefined()), hash(RValue_Undefined());
    // The hashed text is game, challengeId, track and the score's string form run together. E.g.
    // "g1", "c7", "t2" and 13 give "g1c7t213", which then goes to sha1_string_utf8.
    checked = game;
    Append(checked, challengeId);
    Append(checked, track);
    Call(fn::string, self, other, scoreText, a[0]);
    Append(checked, scoreText);
    Call(fn::sha1_string_utf8, self, other, hash, checked);
    Value bodyStruct(RValue_Undefined()), body(RValue_Undefined());
    // The body holds releaseTrackId (the "track" launch parameter), the rounded score and the
    // hash, and is sent as JSON text.
    NewStruct(statics, var::struct3, Struct3_scoreBody, self, other, bodyStruct, track, a[0], hash);
    Call(fn::json_stringify, self, other, body, bodyStruct);
    Value url;
    // E.g. origin + "/pz/v2/games/g1/challenges/c7/scores", sent as POST. game and challengeId are
    // escaped; the fixed path parts are not.
    url = S(kUrlV2);
    Append(url, S(kGamesPath));
    AppendUrlPiece(url, game);
    Append(url, S(kChallengesSlash));
    AppendUrlPiece(url, challengeId);
    Append(url, S(kScoresPath));
    return Request(self, other, result, url, kPost, listener, a[1], body);
}

namespace {

// Shared by both score-table constructors. codeIndex picks the scope and the constructor entry,
// and arguments are read as trackId, challengeId, pageSize, page.
RValue& ScoresConstructor(int32_t codeIndex, CInstance* self, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(codeIndex, self, result);
    ConstructorBegin(codeIndex, self);
    SetSelf(self, var::trackId, Arg(argc, args, 0));
    SetSelf(self, var::challengeId, Arg(argc, args, 1));
    SetSelf(self, var::pageSize, Arg(argc, args, 2));
    SetSelf(self, var::page, Arg(argc, args, 3));
    return result;
}

// qbx_challenge_get_global_scores and qbx_challenge_get_user_scores: one
// challenge's score table, the whole portal's or the player's own.
RValue& ScoresRequest(ScriptScope& scope, const VariableRef& constructorMember, CompiledScriptFunction constructor,
                      QbxString callbackError, QbxString missing, QbxString path, CInstance* self, CInstance* other,
                      RValue& result, int argc, RValue** args)
{
    // The statics come from the caller's scope, so the global and user endpoints each keep their
    // own _defaultOptions.
    VTObjectBase* statics = scope.Statics();
    RValue& callback = Arg(argc, args, 0);
    Value defaults;
    // trackId and challengeId both default from launch parameters, while pageSize and page start
    // undefined.
    Defaults(statics, defaults, [&](Value& made) {
        Value track, challenge;
        QueryParam(self, other, kTrack, track);
        QueryParam(self, other, kChallenge, challenge);
        NewStruct(statics, constructorMember, constructor, self, other, made, track, challenge, g_StaticUndefined,
                  g_StaticUndefined);
    });
    Value listener;
    CheckCallback(self, other, callback, callbackError, listener);
    Value options(RValue_Undefined()), game, trackId, challengeId;
    CallDirect(Script___qbx_struct_from_default, self, other, options.v, defaults, Arg(argc, args, 1));
    QueryParam(self, other, kGame, game);
    Member(options, var::trackId, trackId);
    Member(options, var::challengeId, challengeId);
    if (IsUndefined(self, other, game) || IsUndefined(self, other, trackId) || IsUndefined(self, other, challengeId))
        Throw(S(missing));
    // E.g. game "g1", challengeId "c7" and path /user-scores give origin +
    // "/pz/games/g1/challenges/c7/user-scores?trackId=..&". challengeId appears only in the path,
    // since Query reads just page, pageSize and trackId.
    Value url, query;
    url = S(kUrlGames);
    AppendUrlPiece(url, game);
    Append(url, S(kChallengesSlash));
    AppendUrlPiece(url, challengeId);
    Append(url, S(path));
    Query(self, other, options, query);
    Append(url, query);
    return Request(self, other, result, url, kGet, listener, callback, g_StaticUndefined);
}

}  // namespace

RValue& Struct4_globalScoresDefaults(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    return ScoresConstructor(kStruct4_globalScoresDefaults, self, result, argc, args);
}

RValue& Script_qbx_challenge_get_global_scores(CInstance* self, CInstance* other, RValue& result, int argc,
                                               RValue** args)
{
    ScriptScope scope(kScript_qbx_challenge_get_global_scores, self, result);
    return ScoresRequest(scope, var::struct4, Struct4_globalScoresDefaults, kGlobalCallbackError, kGlobalMissing,
                         kScoresPath, self, other, result, argc, args);
}

RValue& Struct5_userScoresDefaults(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    return ScoresConstructor(kStruct5_userScoresDefaults, self, result, argc, args);
}

RValue& Script_qbx_challenge_get_user_scores(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_qbx_challenge_get_user_scores, self, result);
    return ScoresRequest(scope, var::struct5, Struct5_userScoresDefaults, kUserCallbackError, kUserMissing,
                         kUserScoresPath, self, other, result, argc, args);
}

RValue& Script_qbx_get_profile(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_qbx_get_profile, self, result);
    // The warning shows on every call. result is never set from the forwarded call, so this
    // returns the value passed in as result, not the request's answer.
    ShowDebugMessage(S(kProfileDeprecated));
    Value ignored(RValue_Undefined());
    CallDirect(Script_qbx_profile_get_info, self, other, ignored, Arg(argc, args, 0));
    return result;
}

RValue& Script_qbx_submit_challenge_score(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript_qbx_submit_challenge_score, self, result);
    ShowDebugMessage(S(kSubmitDeprecated));
    Value ignored(RValue_Undefined());
    // Options are passed as undefined, so __qbx_struct_from_default starts from an empty struct,
    // and the challenge id comes from the "challenge" launch parameter.
    CallDirect(Script_qbx_challenge_submit_score, self, other, ignored, Arg(argc, args, 0), Arg(argc, args, 1),
               g_StaticUndefined);
    return result;
}

// ---------------------------------------------------------------- options and requests

RValue& Script___qbx_struct_to_params(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript___qbx_struct_to_params, self, result);
    RValue& holder = Arg(argc, args, 0);
    RValue& keys = Arg(argc, args, 1);
    Value text;
    // The text starts with "?" even when no value is defined, so an empty options struct yields
    // "?" alone. Every pair ends with "&", which leaves a trailing one.
    text = S(kQuestion);
    for (int32_t i = Length(keys) - 1; i >= 0; --i) {
        RValue& name = Element(keys, i);
        Value value(RValue_Undefined());
        Call(fn::variable_struct_get, self, other, value, holder, name);
        if (IsUndefined(self, other, value)) continue;
        Value valueText(RValue_Undefined());
        // string() turns numbers into text first, e.g. pageSize 20 into "20". The name is appended
        // unescaped; only the value goes through AppendUrlPiece.
        Call(fn::string, self, other, valueText, value);
        Append(text, name);
        Append(text, S(kEquals));
        AppendUrlPiece(text, valueText);
        Append(text, S(kAmpersand));
    }
    result = text.v;
    return result;
}

RValue& Struct6_noOptions(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct6_noOptions, self, result);
    ConstructorBegin(kStruct6_noOptions, self);
    return result;
}

RValue& Struct7_fromDefault(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct7_fromDefault, self, result);
    ConstructorBegin(kStruct7_fromDefault, self);
    return result;
}

RValue& Script___qbx_struct_from_default(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript___qbx_struct_from_default, self, result);
    ArgCopies a(argc, args, 2);  // defaults, options = {}
    VTObjectBase* statics = scope.Statics();
    // A missing options argument becomes an empty struct, so the lookups below always read from a
    // struct.
    if (Equal(a[1], g_StaticUndefined)) {
        Value empty(RValue_Undefined());
        NewStruct(statics, var::struct6, Struct6_noOptions, self, other, empty);
        a[1] = empty.v;
    }
    Value made(RValue_Undefined()), names(RValue_Undefined());
    const RValue null = RValue_Ptr(nullptr);  // pointer_null
    NewStruct(statics, var::struct7, Struct7_fromDefault, self, other, made);
    Call(fn::variable_struct_get_names, self, other, names, a[0]);
    // Only names present in the defaults are copied, so option keys without a default are dropped.
    // E.g. defaults {trackId: "t1", page: undefined} with options {page: 2, foo: 1} give {trackId:
    // "t1", page: 2}.
    for (int32_t i = Length(names) - 1; i >= 0; --i) {
        RValue& name = Element(names, i);
        Value value(RValue_Undefined());
        Call(fn::variable_struct_get, self, other, value, a[1], name);
        // An option equal to pointer_null counts as not given, the same as undefined, so the
        // default is used for it.
        const bool given = !IsUndefined(self, other, value) && NotEqual(value, null);
        if (!given) Call(fn::variable_struct_get, self, other, value, a[0], name);
        StructSet(self, other, made, name, value);
    }
    result = made.v;
    return result;
}

RValue& Script___qbx_http_request(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript___qbx_http_request, self, result);
    ArgCopies a(argc, args, 5);  // url, method, listener, callback, body = ""
    // GET requests pass an undefined body, which is sent as the empty string.
    if (Equal(a[4], g_StaticUndefined)) a[4] = S(kEmpty);
    Value headers(RValue_Undefined()), ignored(RValue_Undefined()), id(RValue_Undefined());
    // The headers map is created for this one request and destroyed as soon as http_request
    // returns. It carries the JSON content type and the credentials flag.
    Call(fn::ds_map_create, self, other, headers);
    Call(fn::ds_map_set, self, other, ignored, headers, S(kContentType), S(kJson));
    Call(fn::ds_map_set, self, other, ignored, headers, S(kCredentials), S(kTrue));
    Call(fn::http_request, self, other, id, a[0], a[1], headers, a[4]);
    Call(fn::ds_map_destroy, self, other, ignored, headers);
    Value manager(RValue_Undefined()), registerMethod;
    CallDirect(Script_HttpManagerInstance, self, other, manager);
    GetMember(manager, var::register_, registerMethod);
    // The request id, listener and callback go to the manager's register method, and whatever that
    // returns becomes this function's result.
    return CallMethod(self, other, result, registerMethod, id, a[2], a[3]);
}

// ---------------------------------------------------------------- listeners

RValue& Struct8_emptyReply(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    ScriptScope scope(kStruct8_emptyReply, self, result);
    ConstructorBegin(kStruct8_emptyReply, self);
    return result;
}

namespace {

// The reply body as a struct: the parsed JSON object; an empty struct for an
// empty body, and also for a body that parses to no object (an array or a
// plain value has no members to carry and no place for `success`).
void ReplyStruct(CInstance* self, CInstance* other, VTObjectBase* statics, const RValue& body, Value& out)
{
    out.Take(RValue_Undefined());
    // An empty body is never parsed and falls straight through to the empty struct. A body such as
    // "[1,2]", which parses to an array, is replaced by an empty struct too.
    if (NotEqual(body, S(kEmpty))) Call(fn::json_parse, self, other, out.v, body);
    if (out.v.Kind() == KIND_OBJECT && out.v.obj != nullptr && !out.v.obj->IsScriptRef()) return;
    NewStruct(statics, var::struct8, Struct8_emptyReply, self, other, out.v);
}

void MapValue(CInstance* self, CInstance* other, const RValue& map, QbxString key, Value& out)
{
    out.Take(RValue_Undefined());
    Call(fn::ds_map_find_value, self, other, out.v, map, S(key));
}

}  // namespace

RValue& Script___qbx_callback_asyncListener(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript___qbx_callback_asyncListener, self, result);
    RValue& map = Arg(argc, args, 0);
    RValue& callback = Arg(argc, args, 1);
    Value body, data, status;
    MapValue(self, other, map, kResultKey, body);
    ReplyStruct(self, other, scope.Statics(), body, data);
    MapValue(self, other, map, kHttpStatusKey, status);
    // success is 1 only for a status of exactly 200, so 201 or 204 report 0. It is written onto
    // the reply struct, replacing any success member the JSON carried.
    SetMember(data, var::success, RValue_Real(Equal(status, RValue_Real(200)) ? 1 : 0));
    Value ignored(RValue_Undefined());
    // The callback receives the status and the struct. Its return value is dropped, and this
    // listener returns result unchanged.
    CallMethod(self, other, ignored, callback, status, data);
    return result;
}

RValue& Anon_structToMap(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kAnon_structToMap, self, result);
    RValue& holder = Arg(argc, args, 0);
    RValue& map = Arg(argc, args, 1);
    Value names(RValue_Undefined());
    Call(fn::variable_struct_get_names, self, other, names, holder);
    // Each member becomes a map entry of the same name, overwriting any existing key with that
    // name, and the map itself is returned.
    for (int32_t i = Length(names) - 1; i >= 0; --i) {
        RValue& name = Element(names, i);
        Value value(RValue_Undefined()), ignored(RValue_Undefined());
        Call(fn::variable_struct_get, self, other, value, holder, name);
        Call(fn::ds_map_set, self, other, ignored, map, name, value);
    }
    result = map;
    return result;
}

RValue& Script___qbx_event_asyncListener(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    ScriptScope scope(kScript___qbx_event_asyncListener, self, result);
    VTObjectBase* statics = scope.Statics();
    RValue& map = Arg(argc, args, 0);
    // structToMap is made once, on the first call, and kept in the statics for later replies.
    if (FirstCall(statics, var::structToMap)) {
        Value method;
        MakeMethod(method, Anon_structToMap, nullptr);
        SetSelf(AsInstance(statics), var::structToMap, method);
    }
    Value social(RValue_Undefined()), ignored(RValue_Undefined()), value, status;
    Call(fn::ds_map_create, self, other, social);
    MapValue(self, other, map, kIdKey, value);
    Call(fn::ds_map_set, self, other, ignored, social, S(kIdKey), value);
    MapValue(self, other, map, kHttpStatusKey, status);
    Call(fn::ds_map_set, self, other, ignored, social, S(kHttpStatusName), status);
    // success follows the same rule as in the callback listener: 1 only for status 200.
    Call(fn::ds_map_set, self, other, ignored, social, S(kSuccessKey),
         RValue_Real(Equal(status, RValue_Real(200)) ? 1 : 0));
    MapValue(self, other, map, kResultKey, value);
    if (NotEqual(value, S(kEmpty))) {
        Value parsed(RValue_Undefined());
        Call(fn::json_parse, self, other, parsed, value);
        // Only an object has members to copy.
        if (parsed.v.Kind() == KIND_OBJECT && parsed.v.obj != nullptr && !parsed.v.obj->IsScriptRef()) {
            Value toMap;
            GetSelf(AsInstance(statics), var::structToMap, toMap);
            // Reply members are copied after id, httpStatus and success, so a reply member with
            // one of those names replaces the entry set above. A body that is empty or parses to
            // no object adds nothing.
            CallMethod(self, other, ignored, toMap, parsed, social);
        }
    }
    // The map's index goes to the event call truncated to an int32.
    DirectCall_EventPerformAsync(self, other, 70, static_cast<int32_t>(Number(social)));
    return result;
}

}  // namespace kiln::game
