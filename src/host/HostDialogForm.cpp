/*
 * Shows fallback dialog forms: a request becomes a list of controls placed in dialog units, a
 * software-drawn SDL window is made for them, and their events are handled until an answer is set.
 * Text is measured and rasterised with FreeType from one lazily loaded face and blended straight
 * into the window surface. A modal form or file picker runs its own event loop in RunLoop. A
 * modeless form lives in s_state: HostDialogForm_HandleEvent feeds it events and
 * HostDialogForm_Answered polls it until HostDialogForm_Close destroys it. Create is called before
 * any drawing or event handling, since both need the window.
 */
#include "host/HostDialogForm.h"

#include "host/HostStates.h"
#include "host/HostEvents.h"
#include "host/HostFonts.h"
#include "host/HostPaths.h"

#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Dialog units to pixels, and the text's pixel size: a character is about 4
// units wide and a line 8 units high.
constexpr int kPixelsPerUnit = 2;
// Glyph height in pixels given to FT_Set_Pixel_Sizes. Half of it, 6 pixels, is the advance counted
// for a glyph that cannot be measured, and edit and button text is centred against it.
constexpr int kFontPixels = 13;

// Fill reads only the low three bytes as red, green and blue, so the top byte has no effect.
constexpr uint32_t kBackground = 0xFFF0F0F0;
constexpr uint32_t kFieldColour = 0xFFFFFFFF;
constexpr uint32_t kButtonColour = 0xFFE1E1E1;
constexpr uint32_t kBorder = 0xFF7A7A7A;
constexpr uint32_t kFocus = 0xFF0078D7;
// Used for the caret; Blend darkens glyphs toward black whatever this value is.
constexpr uint32_t kText = 0xFF000000;

// ---------------------------------------------------------------- the font

struct Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Set on the first call so loading is tried only once; after a failure face stays null, no
    // text is drawn and every glyph counts 6 pixels wide.
    bool tried = false;
};

// Loads the face on first use and returns the same object on every later call; callers must check
// face for null.
Font& TheFont()
{
    static Font font;
    if (!font.tried) {
        font.tried = true;
        const std::string path = HostFonts_Find("DejaVuSans.ttf");
        if (!path.empty() && FT_Init_FreeType(&font.library) == 0) {
            if (FT_New_Face(font.library, path.c_str(), 0, &font.face) != 0)
                font.face = nullptr;
            else
                FT_Set_Pixel_Sizes(font.face, 0, kFontPixels);
        }
    }
    return font;
}

// The next code point of UTF-8 text (U+FFFD for a malformed byte).
uint32_t NextCodePoint(const std::string& text, size_t* at)
{
    // Precondition: *at < text.size(). A continuation byte in lead position gives U+FFFD and
    // consumes one byte; a truncated sequence gives U+FFFD and leaves *at on the offending byte,
    // so the next call starts there.
    const auto lead = static_cast<uint8_t>(text[*at]);
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    ++*at;
    if (extra < 0) return 0xFFFD;
    // Example: bytes C3 A9 give extra 1 and cp = 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 =
    // 0xE9.
    uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (; extra > 0; --extra) {
        if (*at >= text.size() || (static_cast<uint8_t>(text[*at]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<uint8_t>(text[*at]) & 0x3F);
        ++*at;
    }
    return cp;
}

// Advance in whole pixels: FreeType gives 26.6 fixed point, so >>6 drops the fraction, e.g. 448
// becomes 7.
int Advance(uint32_t cp)
{
    FT_Face face = TheFont().face;
    if (face == nullptr || FT_Load_Char(face, cp, FT_LOAD_DEFAULT) != 0) return kFontPixels / 2;
    return int(face->glyph->advance.x >> 6);
}

// Sums the advances without kerning, the same way Text steps its pen, so centring and scrolling
// measure exactly what Text draws.
int TextWidth(const std::string& text)
{
    int width = 0;
    for (size_t at = 0; at < text.size();)
        width += Advance(NextCodePoint(text, &at));
    return width;
}

// ---------------------------------------------------------------- drawing

struct Canvas {
    SDL_Surface* surface;

    // SDL_FillRect clips the rectangle to the surface, so parts off the surface are simply not
    // drawn.
    void Fill(int x, int y, int w, int h, uint32_t colour)
    {
        SDL_Rect r{x, y, w, h};
        SDL_FillRect(surface, &r, SDL_MapRGB(surface->format, (colour >> 16) & 255, (colour >> 8) & 255, colour & 255));
    }
    // Draws the border inside the rectangle as four strips of the given thickness, so the frame
    // never reaches past x+w or y+h.
    void Frame(int x, int y, int w, int h, uint32_t colour, int thickness = 1)
    {
        Fill(x, y, w, thickness, colour);
        Fill(x, y + h - thickness, w, thickness, colour);
        Fill(x, y, thickness, h, colour);
        Fill(x + w - thickness, y, thickness, h, colour);
    }
    // Draws a line of text with its top at y; glyphs right of `right` are cut.
    void Text(int x, int y, const std::string& text, int right)
    {
        FT_Face face = TheFont().face;
        if (face == nullptr) return;
        // The baseline sits one ascender below y; the ascender is 26.6 fixed point like the
        // advances.
        const int baseline = y + int(face->size->metrics.ascender >> 6);
        for (size_t at = 0; at < text.size();) {
            const uint32_t cp = NextCodePoint(text, &at);
            // A glyph FreeType cannot load is skipped without moving the pen.
            if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face->glyph;
            // Stops at the first glyph whose advance would pass right, so no later glyph is drawn
            // either.
            if (x + int(g->advance.x >> 6) > right) break;
            Blend(x + g->bitmap_left, baseline - g->bitmap_top, g->bitmap);
            x += int(g->advance.x >> 6);
        }
    }
    void Blend(int left, int top, const FT_Bitmap& bitmap)
    {
        // Only 8-bit grey coverage bitmaps are drawn, and only on a surface that needs no lock;
        // pixels are addressed as 32-bit words.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || SDL_MUSTLOCK(surface)) return;
        auto* pixels = static_cast<uint8_t*>(surface->pixels);
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int py = top + int(row);
            if (py < 0 || py >= surface->h) continue;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int px = left + int(col);
                if (px < 0 || px >= surface->w) continue;
                // pitch is the byte stride of one bitmap row.
                const uint8_t alpha = bitmap.buffer[row * unsigned(bitmap.pitch) + col];
                if (alpha == 0) continue;
                uint32_t* pixel = reinterpret_cast<uint32_t*>(pixels + py * surface->pitch) + px;
                uint8_t r, gr, b;
                SDL_GetRGB(*pixel, surface->format, &r, &gr, &b);
                // Darkens the existing pixel toward black by the coverage: with alpha 128, a
                // channel of 240 becomes 240*127/255 = 119; full coverage gives 0.
                const auto mix = [alpha](uint8_t c) { return uint8_t(c * (255 - alpha) / 255); };
                *pixel = SDL_MapRGB(surface->format, mix(r), mix(gr), mix(b));
            }
        }
    }
};

// ---------------------------------------------------------------- forms

enum class ControlKind {
    Label,
    Edit,
    Button
};

// Places in dialog units.
struct Control {
    ControlKind kind = ControlKind::Label;
    // Dialog units; Draw multiplies them by kPixelsPerUnit and Click divides pixel positions by
    // it.
    int x = 0, y = 0, w = 0, h = 0;
    std::string text;
    bool hidden = false;     // a password field
    bool centred = false;    // a label's lines
    bool accepts = false;    // a button: OK or Yes
    bool isDefault = false;  // a button: the one Return presses
};

// A single dialog window and its controls. Build or HostDialogForm_PickFile fills it in, Create
// opens the window, Handle receives events, and End sets answered and answer. Destroying it
// destroys the window.
class Form {
public:
    HostDialogKind kind = HostDialogKind::Input;
    // Only a modal form reacts to Return and Tab.
    bool modal = true;
    // escapeCancels lets Escape cancel; either flag lets the window's close button cancel.
    bool escapeCancels = false;
    bool closeCancels = false;
    // When set, the form is a file picker: accepting goes through AcceptPath, and the answer's
    // text is the chosen path. It points at the caller's request, which must outlive the form.
    const HostFileDialogRequest* picker = nullptr;
    std::vector<Control> controls;
    int width = 0, height = 0;  // dialog units
    std::string title;
    SDL_Window* window = nullptr;
    int focus = -1;  // index of the edit field with the focus
    // Set once End accepts or cancels; RunLoop stops on it, HostDialogForm_Answered reports it,
    // and Handle stops redrawing.
    bool answered = false;
    HostDialogAnswer answer;

    ~Form()
    {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }

    bool Create()
    {
        // The form is drawn in software: a window surface of plain memory,
        // not a GPU renderer (and its driver) behind each small window.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Sized from dialog units, e.g. 319 by 74 units becomes 638 by 148 pixels.
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * kPixelsPerUnit,
                                  height * kPixelsPerUnit, SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
        if (window == nullptr) return false;
        // Marks a dialog of ours as shown, so the main window's focus loss in this drain is
        // reported as going to our own window.
        HostEvents_NoteOwnDialog();
        for (size_t i = 0; i < controls.size(); ++i)
            if (controls[i].kind == ControlKind::Edit && focus < 0) focus = int(i);
        SDL_RaiseWindow(window);
        Draw();
        return true;
    }

    // 0 stands for no window; HostDialogForm_HandleEvent compares event window IDs against this
    // value.
    uint32_t WindowId() const { return window != nullptr ? SDL_GetWindowID(window) : 0; }

    void Draw()
    {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface == nullptr) return;
        Canvas canvas{surface};
        // Every call repaints all controls over a full background fill, then presents the surface.
        canvas.Fill(0, 0, surface->w, surface->h, kBackground);
        const int lineHeight = 8 * kPixelsPerUnit;
        for (size_t i = 0; i < controls.size(); ++i) {
            const Control& c = controls[i];
            const int x = c.x * kPixelsPerUnit, y = c.y * kPixelsPerUnit;
            const int w = c.w * kPixelsPerUnit, h = c.h * kPixelsPerUnit;
            switch (c.kind) {
            case ControlKind::Label: {
                int lineY = y;
                // Wraps at c.w / 4 characters, since a character is about 4 units wide (248 units
                // give 62), and moves 8 units (16 pixels) down per line.
                for (const std::string& line : HostDialog_WrapLines(c.text, c.w / 4)) {
                    const int left = c.centred ? x + (w - TextWidth(line)) / 2 : x;
                    canvas.Text(left, lineY, line, x + w);
                    lineY += lineHeight;
                }
                break;
            }
            case ControlKind::Edit: {
                canvas.Fill(x, y, w, h, kFieldColour);
                canvas.Frame(x, y, w, h, int(i) == focus ? kFocus : kBorder);
                std::string shown = c.text;
                if (c.hidden) {
                    size_t count = 0;
                    // A hidden field shows one '*' per code point, not per byte, so a two-byte
                    // character shows a single star.
                    for (size_t at = 0; at < c.text.size(); ++count)
                        NextCodePoint(c.text, &at);
                    shown.assign(count, '*');
                }
                // The end of a long answer stays in view, as the field scrolls.
                while (!shown.empty() && TextWidth(shown) > w - 8) {
                    size_t at = 0;
                    NextCodePoint(shown, &at);
                    shown.erase(0, at);
                }
                // Centres the 13-pixel text: a field 14 units high is 28 pixels, so the text
                // starts (28 - 13) / 2 - 1 = 6 pixels down.
                canvas.Text(x + 3, y + (h - kFontPixels) / 2 - 1, shown, x + w - 3);
                // The caret is a one-pixel bar just after the visible text, drawn only in the
                // focused field.
                if (int(i) == focus) canvas.Fill(x + 4 + TextWidth(shown), y + 3, 1, h - 6, kText);
                break;
            }
            case ControlKind::Button:
                canvas.Fill(x, y, w, h, kButtonColour);
                // The default button, the one Return presses, gets a two-pixel border in the focus
                // colour.
                canvas.Frame(x, y, w, h, c.isDefault ? kFocus : kBorder, c.isDefault ? 2 : 1);
                canvas.Text(x + (w - TextWidth(c.text)) / 2, y + (h - kFontPixels) / 2 - 1, c.text, x + w);
                break;
            }
        }
        SDL_UpdateWindowSurface(window);
    }

    // Handles an event of this form's window.
    void Handle(const SDL_Event& e)
    {
        switch (e.type) {
        case SDL_TEXTINPUT:
            // Typed UTF-8 is appended whole to the focused field; with no edit field it is
            // dropped.
            if (focus >= 0) controls[size_t(focus)].text += e.text.text;
            break;
        case SDL_KEYDOWN: Key(e.key.keysym.sym); break;
        case SDL_MOUSEBUTTONDOWN:
            // Clicks are converted to dialog units before hit testing, e.g. pixel 411 becomes unit
            // 205.
            if (e.button.button == SDL_BUTTON_LEFT) Click(e.button.x / kPixelsPerUnit, e.button.y / kPixelsPerUnit);
            break;
        case SDL_WINDOWEVENT:
            // With neither flag set, the close button does nothing and the form stays open.
            if (e.window.event == SDL_WINDOWEVENT_CLOSE && (closeCancels || escapeCancels)) End(false);
            break;
        default: break;
        }
        // Once answered, the window is left as it is until its owner destroys it.
        if (!answered) Draw();
    }

    void End(bool ok)
    {
        // A picker whose path is refused stays open, with answered still false.
        if (ok && picker != nullptr && !AcceptPath()) return;
        answered = true;
        // Reset first, so a cancel carries no text left from an earlier answer.
        answer = HostDialogAnswer();
        answer.ok = ok;
        if (!ok) return;
        if (picker != nullptr) {
            answer.text = m_path;
            return;
        }
        int edit = 0;
        for (const Control& c : controls) {
            if (c.kind != ControlKind::Edit) continue;
            (edit++ == 0 ? answer.text : answer.password) = c.text;
        }
    }

private:
    void Key(SDL_Keycode key)
    {
        if (key == SDLK_ESCAPE) {
            if (escapeCancels) End(false);
        } else if (key == SDLK_BACKSPACE) {
            if (focus < 0) return;
            std::string& text = controls[size_t(focus)].text;
            // Removes one whole code point: the trailing continuation bytes first, then the lead
            // byte.
            while (!text.empty() && (static_cast<uint8_t>(text.back()) & 0xC0) == 0x80)
                text.pop_back();
            if (!text.empty()) text.pop_back();
        } else if (modal && (key == SDLK_RETURN || key == SDLK_KP_ENTER)) {
            // Every default button ends the form; each form built in this file has exactly one.
            for (const Control& c : controls)
                if (c.kind == ControlKind::Button && c.isDefault) End(c.accepts);
        } else if (modal && key == SDLK_TAB) {
            for (size_t step = 1; step <= controls.size(); ++step) {
                // Searches forward from the field after the focus and wraps around; with a single
                // edit field it comes back to that field after controls.size() steps.
                const size_t i = (size_t(std::max(focus, 0)) + step) % controls.size();
                if (controls[i].kind == ControlKind::Edit) {
                    focus = int(i);
                    break;
                }
            }
        }
    }

    void Click(int x, int y)
    {
        for (size_t i = 0; i < controls.size(); ++i) {
            const Control& c = controls[i];
            // Only the first control containing the point gets the click; a label there absorbs it
            // to no effect.
            if (x < c.x || x >= c.x + c.w || y < c.y || y >= c.y + c.h) continue;
            if (c.kind == ControlKind::Edit) focus = int(i);
            if (c.kind == ControlKind::Button) End(c.accepts);
            return;
        }
    }

    // The typed name as a picked path; a save asks before replacing a file.
    bool AcceptPath()
    {
        std::string typed;
        for (const Control& c : controls)
            if (c.kind == ControlKind::Edit) typed = c.text;
        bool exists = false;
        const std::string path = HostDialog_PickedPath(*picker, typed, &exists);
        // An empty path refuses the name. When opening with text typed, a warning says the file
        // was not found; an empty name is refused without a message.
        if (path.empty()) {
            if (!picker->save && !typed.empty())
                Box(SDL_MESSAGEBOX_WARNING, (typed + "\nFile not found.").c_str(), false);
            return false;
        }
        // Replacing an existing file needs Yes; No, or a message box that fails to show, keeps the
        // form open.
        if (picker->save && exists &&
            !Box(SDL_MESSAGEBOX_WARNING, (path + " already exists.\nDo you want to replace it?").c_str(), true))
            return false;
        m_path = path;
        return true;
    }

    // A message box over the form: OK, or Yes and No (true for Yes).
    bool Box(uint32_t flags, const char* text, bool question)
    {
        // Button ID 1 is the accepting button in both sets, so pressed == 1 means OK or Yes.
        const SDL_MessageBoxButtonData ok[1] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"}};
        const SDL_MessageBoxButtonData yesNo[2] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
                                                   {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"}};
        SDL_MessageBoxData data{};
        data.flags = flags;
        // Parented to the form's window so the box shows over it.
        data.window = window;
        data.title = title.c_str();
        data.message = text;
        data.numbuttons = question ? 2 : 1;
        data.buttons = question ? yesNo : ok;
        int pressed = 0;
        HostEvents_NoteOwnDialog();
        // A message box that fails to show counts as No.
        if (SDL_ShowMessageBox(&data, &pressed) != 0) return false;
        return pressed == 1;
    }

    // The path AcceptPath accepted, copied into the answer by End.
    std::string m_path;
};

Control Label(int x, int y, int w, int h, const std::string& text, bool centred = false)
{
    Control c;
    c.kind = ControlKind::Label;
    c.x = x, c.y = y, c.w = w, c.h = h;
    c.text = text;
    c.centred = centred;
    return c;
}

Control Edit(int x, int y, int w, const std::string& text, bool hidden = false)
{
    Control c;
    c.kind = ControlKind::Edit;
    // Edit fields are always 14 units high.
    c.x = x, c.y = y, c.w = w, c.h = 14;
    c.text = text;
    c.hidden = hidden;
    return c;
}

Control Button(int x, int y, const char* text, bool accepts, bool isDefault)
{
    Control c;
    c.kind = ControlKind::Button;
    // Buttons are always 50 by 14 units.
    c.x = x, c.y = y, c.w = 50, c.h = 14;
    c.text = text;
    c.accepts = accepts;
    c.isDefault = isDefault;
    return c;
}

// The forms of the templates, grown by the label's extra lines: the dialog
// by that much, and every control below the label moved down by it.
std::unique_ptr<Form> Build(const HostDialogRequest& request, bool modal)
{
    auto form = std::make_unique<Form>();
    form->kind = request.kind;
    form->modal = modal;
    form->title = request.title;
    // The label's height in the template, in units; the growth below is measured from it.
    int labelHeight = 8;
    switch (request.kind) {
    case HostDialogKind::Input:
        form->width = 319, form->height = 74;
        form->escapeCancels = true;
        form->controls = {Label(17, 16, 248, 8, request.text, request.centred), Edit(17, 27, 282, request.answer),
                          Button(205, 53, "OK", true, true), Button(262, 53, "Cancel", false, false)};
        break;
    case HostDialogKind::Question:
        form->width = 319, form->height = 74;
        labelHeight = 30;
        form->controls = {Label(17, 16, 286, 30, request.text, true), Button(60, 53, "Yes", true, true),
                          Button(211, 53, "No", false, false)};
        break;
    case HostDialogKind::Message:
        form->width = 316, form->height = 92;
        labelHeight = 51;
        form->controls = {Label(17, 14, 279, 51, request.text), Button(259, 71, "OK", true, true)};
        break;
    case HostDialogKind::Login:
        form->width = 197, form->height = 82;
        form->title = "Login";
        form->escapeCancels = form->closeCancels = true;
        form->controls = {Label(7, 22, 46, 8, "Username"), Edit(55, 20, 135, request.answer),
                          Label(7, 40, 46, 8, "Password"), Edit(55, 38, 135, request.password, true),
                          Button(7, 61, "OK", true, true), Button(140, 61, "Cancel", false, false)};
        // The login form keeps its fixed layout and ignores labelLines.
        return form;
    }
    if (request.labelLines > 0) {
        // Adds 8 units per line beyond the template's label height, and the result can be
        // negative. A message of 8 lines gives 64 - 51 = 13, so the dialog becomes 105 units high
        // and OK moves from 71 to 84.
        const int delta = request.labelLines * 8 - labelHeight;
        form->height += delta;
        // controls[0] is the label in every template that reaches here.
        form->controls[0].h += delta;
        for (size_t i = 1; i < form->controls.size(); ++i)
            form->controls[i].y += delta;
    }
    return form;
}

void RunLoop(Form& form)
{
    // Events are matched by window ID. Other windows' events are taken off the queue and not
    // passed on, except that their expose events repaint the form.
    const uint32_t id = form.WindowId();
    while (!form.answered) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 100) == 0) continue;
        if (e.type == SDL_QUIT) {
            // The run is asked to end: the dialog is cancelled and the
            // request kept for the run's own drain.
            HostEvents_PostQuit();
            form.answered = true;
            form.answer = HostDialogAnswer();
            break;
        }
        uint32_t windowId = 0;
        switch (e.type) {
        case SDL_WINDOWEVENT: windowId = e.window.windowID; break;
        case SDL_KEYDOWN: windowId = e.key.windowID; break;
        case SDL_TEXTINPUT: windowId = e.text.windowID; break;
        case SDL_MOUSEBUTTONDOWN: windowId = e.button.windowID; break;
        default: break;
        }
        if (windowId == id)
            form.Handle(e);
        else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            form.Draw();
    }
}

struct HostDialogFormState {
    // Holds at most one modeless form; opening another destroys the previous form and its window.
    std::unique_ptr<Form> modeless;
};
HostDialogFormState s_state;
KILN_STATE_TYPE(HostDialogFormState, modeless)

uint32_t EventWindow(const SDL_Event& e)
{
    // Covers more event types than RunLoop, so the modeless form also takes key-ups, motion, wheel
    // and editing events aimed at its window. Events without a window give 0 and match no live
    // form.
    switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
    }
}

}  // namespace

bool HostDialogForm_RunModal(const HostDialogRequest& request, HostDialogAnswer* answer)
{
    // Build always returns a form; only window creation can fail.
    std::unique_ptr<Form> form = Build(request, true);
    if (!form->Create()) return false;
    // Blocks until the form is answered or a quit arrives; the form and its window are destroyed
    // on return.
    RunLoop(*form);
    *answer = form->answer;
    return true;
}

bool HostDialogForm_PickFile(const HostFileDialogRequest& request, HostDialogAnswer* answer)
{
    Form form;
    form.picker = &request;
    form.escapeCancels = true;
    // An empty title falls back to "Save As" or "Open".
    form.title = !request.title.empty() ? request.title : request.save ? "Save As" : "Open";
    form.width = 319, form.height = 74;
    const std::string where = request.directory.empty() ? HostPaths_CurrentDirectory() : request.directory;
    std::string filter;
    // The patterns of the filter: every second entry.
    size_t start = 0;
    // Splits the filter at '|' and keeps the odd entries: "Text|*.txt|All|*.*" gives "*.txt *.*",
    // and an empty filter gives an empty list.
    for (int entry = 0; start <= request.filter.size(); ++entry) {
        const size_t bar = request.filter.find('|', start);
        const std::string part =
            request.filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (entry % 2 == 1) filter += (filter.empty() ? "" : " ") + part;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    form.controls = {Label(17, 6, 282, 8, "In " + where), Label(17, 16, 282, 8, "File name (" + filter + "):"),
                     Edit(17, 27, 282, request.defaultName),
                     Button(205, 53, request.save ? "Save" : "Open", true, true),
                     Button(262, 53, "Cancel", false, false)};
    if (!form.Create()) return false;
    RunLoop(form);
    *answer = form.answer;
    return true;
}

bool HostDialogForm_Open(const HostDialogRequest& request)
{
    // Replaces any open modeless form; the old form's window is destroyed when the old unique_ptr
    // lets go of it.
    s_state.modeless = Build(request, false);
    if (s_state.modeless->Create()) return true;
    // On failure no modeless form is kept.
    s_state.modeless.reset();
    return false;
}

void HostDialogForm_Close() { s_state.modeless.reset(); }

bool HostDialogForm_Answered(HostDialogAnswer* answer)
{
    // The answer stays readable until HostDialogForm_Close.
    if (!s_state.modeless || !s_state.modeless->answered) return false;
    *answer = s_state.modeless->answer;
    return true;
}

bool HostDialogForm_HandleEvent(const SDL_Event& event)
{
    // Takes only events addressed to the modeless form's window; the caller translates the rest.
    if (!s_state.modeless || EventWindow(event) != s_state.modeless->WindowId()) return false;
    s_state.modeless->Handle(event);
    return true;
}

void HostDialogForm_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
