// The dialog, error and high-score builtins of the interaction table: thin
// adapters over the dialog module, the high-score table and text drawing.
#pragma once
#include "core/BuiltinArgs.h"

// Registers the interaction names in their table order: these rows, then
// input's keyboard and mouse rows (input/InteractionBuiltins.h).
void InitInteractionFunctions();

void show_message(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void show_question(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void show_message_async(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void show_question_async(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void show_error(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void get_integer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void get_string(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// get_integer_async and get_string_async.
void get_string_async(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void get_login_async(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void get_open_filename(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void get_save_filename(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void get_open_filename_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void get_save_filename_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void highscore_add(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void highscore_clear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void highscore_name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void highscore_value(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void draw_highscore(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
