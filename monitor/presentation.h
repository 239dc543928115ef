#pragma once
// What the user sees: the window's six widgets, scan results put into them and into the
// text report, the full redraw and the retained snapshot that Expose events are served from.
// GUI thread only.
#include <X11/Xlib.h>

#include "framework/options.h"
#include "framework/theme.h"
#include "monitor/details.h"
#include "monitor/scanner.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/list_view.h"
#include "toolkit/style.h"

// Set once by main (the widgets by create_widgets), read by the functions below.
extern const QkTheme* g_theme; // may be null
extern Display* g_display;
extern Window g_window;
extern GC g_gc;
extern SStyle_Manager* g_styles;
extern GtkLabel* g_title_label;
extern GtkLabel* g_status_label;
extern GtkLabel* g_summary_label;
// The details band below the summary, one label per line.
extern GtkLabel* g_detail_labels[kDetailLines];
extern TListView* g_table;
extern GtkButton* g_refresh_button;
extern GtkButton* g_mock_button;
// The window's background pixel (g_background_known once main has set it) and its size
// as its ConfigureNotify events tell it (0 until known; then no redraw asks the server).
extern unsigned long g_background;
extern bool g_background_known;
extern int g_window_width;
extern int g_window_height;
// Redraws asked for by a scan or the example data, carried out once by the event loop.
extern bool g_redraw_wanted;
// Full redraws so far.
extern long g_redraws;

// The window's background for g_display: the theme's background colour (channels widened by
// 257), else white (also when it cannot be had).
unsigned long background_pixel();

// Sets up `styles` (owned by the caller) for g_display, g_window and g_gc with the styles
// "default" (theme colours when a theme is chosen) and "dark", "default" as the fallback,
// then creates the six widgets at their fixed places with their texts, the theme's colours
// and the four list columns, and the lines of the details band.
void create_widgets(SStyle_Manager& styles);

// Scans /proc and shows the result from the first row; a failed scan only updates the two
// labels. Both ask for a redraw (g_redraw_wanted) rather than drawing.
void do_refresh();
// The same, keeping the selected process selected (by pid) and the list where it was.
void do_rescan();
// Puts `count` records into the labels, the list and the text report and asks for a redraw; the
// report tells how many of the `total` processes found were left out. Control bytes of the
// texts show as "?". `details` (unknown when null) tell the details band about the records.
void show_rows(const dst_t* records, int count, const char* status_text, const char* summary_text,
               int total = 0, const DstDetails* details = nullptr);
// Rescans go on (--rescan): the band tells the scan's time also when nothing is stuck, and
// that rescans wait while the example data are shown.
void set_rescanning(bool on);
// The example data are shown (rescans then wait for a Refresh).
bool example_shown();
// Shows the two built-in example processes.
void do_mock();
// Redraws every widget, then refreshes the snapshot in the dirty and retained modes.
void draw_all();
// Offers a mouse press to the two buttons, then to the list, up to the first that takes it;
// a button that takes it takes the focus from the other widgets. True when that widget
// asks for a redraw.
bool offer_button_press(int x, int y, int button);
// Answers one Expose event: from the snapshot when the render mode and the snapshot allow
// it, otherwise by a full redraw.
void serve_expose(const XExposeEvent& event);
// Keeps the window's size, and lays the widgets out again when it changed.
void serve_configure(const XConfigureEvent& event);
// A copy of the window into the snapshot missed a part (it was covered or off screen): the
// snapshot may not answer an Expose.
void serve_graphics_expose(const XGraphicsExposeEvent& event);
