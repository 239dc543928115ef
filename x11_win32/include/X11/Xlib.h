/* The subset of Xlib that the suite uses, served by the Win32 layer.
 * Declared after the documented Xlib interface; the display and GC records are the layer's own. */
#ifndef X11_XLIB_H
#define X11_XLIB_H

#include <X11/X.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int Bool;
typedef int Status;
typedef char* XPointer;

#define True 1
#define False 0
#define QueuedAlready 0
#define QueuedAfterReading 1
#define QueuedAfterFlush 2
#define AllPlanes (~0UL)

typedef struct _XDisplay Display;
typedef struct _XGC* GC;
typedef struct _XScreen Screen;

/* The one visual: TrueColor, depth 32, 0x00RRGGBB. */
typedef struct {
    VisualID visualid;
#ifdef __cplusplus /* "class" is a C++ keyword */
    int c_class;
#else
    int class;
#endif
    unsigned long red_mask;
    unsigned long green_mask;
    unsigned long blue_mask;
    int bits_per_rgb;
    int map_entries;
} Visual;

typedef struct {
    short x, y;
} XPoint;

typedef struct {
    short x, y;
    unsigned short width, height;
} XRectangle;

typedef struct {
    short x1, y1, x2, y2;
} XSegment;

typedef struct {
    short x, y;
    unsigned short width, height;
    short angle1, angle2;
} XArc;

typedef struct {
    unsigned long pixel;
    unsigned short red, green, blue;
    char flags;
    char pad;
} XColor;

typedef struct {
    int function;
    unsigned long plane_mask;
    unsigned long foreground;
    unsigned long background;
    int line_width;
    int line_style;
    int cap_style;
    int join_style;
    int fill_style;
    int fill_rule;
    int arc_mode;
    Pixmap tile;
    Pixmap stipple;
    int ts_x_origin;
    int ts_y_origin;
    Font font;
    int subwindow_mode;
    Bool graphics_exposures;
    int clip_x_origin;
    int clip_y_origin;
    Pixmap clip_mask;
    int dash_offset;
    char dashes;
} XGCValues;

typedef struct {
    int x, y;
    int width, height;
    int border_width;
    int depth;
    Visual* visual;
    Window root;
#ifdef __cplusplus
    int c_class;
#else
    int class;
#endif
    int bit_gravity;
    int win_gravity;
    int backing_store;
    unsigned long backing_planes;
    unsigned long backing_pixel;
    Bool save_under;
    Colormap colormap;
    Bool map_installed;
    int map_state;
    long all_event_masks;
    long your_event_mask;
    long do_not_propagate_mask;
    Bool override_redirect;
    Screen* screen;
} XWindowAttributes;

/* Fonts: no extension-data pointer, 32-bit metrics. */
typedef struct {
    int lbearing;
    int rbearing;
    int width;
    int ascent;
    int descent;
    int attributes;
} XCharStruct;

typedef struct {
    Atom name;
    unsigned long card32;
} XFontProp;

typedef struct {
    Font fid;
    unsigned direction;
    unsigned min_char_or_byte2;
    unsigned max_char_or_byte2;
    unsigned min_byte1;
    unsigned max_byte1;
    Bool all_chars_exist;
    unsigned default_char;
    int n_properties;
    XFontProp* properties;
    XCharStruct min_bounds;
    XCharStruct max_bounds;
    XCharStruct* per_char;
    int ascent;
    int descent;
} XFontStruct;

/* Images: the function table is never used by the layer and stays null. */
typedef struct _XImage {
    int width, height;
    int xoffset;
    int format;
    char* data;
    int byte_order;
    int bitmap_unit;
    int bitmap_bit_order;
    int bitmap_pad;
    int depth;
    int bytes_per_line;
    int bits_per_pixel;
    unsigned long red_mask;
    unsigned long green_mask;
    unsigned long blue_mask;
    XPointer obdata;
    struct funcs {
        struct _XImage* (*create_image)(Display*, Visual*, unsigned int, int, int, char*,
                                        unsigned int, unsigned int, int, int);
        int (*destroy_image)(struct _XImage*);
        unsigned long (*get_pixel)(struct _XImage*, int, int);
        int (*put_pixel)(struct _XImage*, int, int, unsigned long);
        struct _XImage* (*sub_image)(struct _XImage*, int, int, unsigned int, unsigned int);
        int (*add_pixel)(struct _XImage*, long);
    } f;
} XImage;

/* Events */
typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
} XAnyEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    Window root;
    Window subwindow;
    Time time;
    int x, y;
    int x_root, y_root;
    unsigned int state;
    unsigned int keycode;
    Bool same_screen;
} XKeyEvent;
typedef XKeyEvent XKeyPressedEvent;
typedef XKeyEvent XKeyReleasedEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    Window root;
    Window subwindow;
    Time time;
    int x, y;
    int x_root, y_root;
    unsigned int state;
    unsigned int button;
    Bool same_screen;
} XButtonEvent;
typedef XButtonEvent XButtonPressedEvent;
typedef XButtonEvent XButtonReleasedEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    Window root;
    Window subwindow;
    Time time;
    int x, y;
    int x_root, y_root;
    unsigned int state;
    char is_hint;
    Bool same_screen;
} XMotionEvent;
typedef XMotionEvent XPointerMovedEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    int x, y;
    int width, height;
    int count;
} XExposeEvent;

/* The layer's copies never miss a part: it sends no GraphicsExpose. */
typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Drawable drawable;
    int x, y;
    int width, height;
    int count;
    int major_code;
    int minor_code;
} XGraphicsExposeEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window event;
    Window window;
    int x, y;
    int width, height;
    int border_width;
    Window above;
    Bool override_redirect;
} XConfigureEvent;

typedef struct {
    int type;
    unsigned long serial;
    Bool send_event;
    Display* display;
    Window window;
    Atom message_type;
    int format;
    union {
        char b[20];
        short s[10];
        long l[5];
    } data;
} XClientMessageEvent;

typedef struct {
    int type;
    Display* display;
    XID resourceid;
    unsigned long serial;
    unsigned char error_code;
    unsigned char request_code;
    unsigned char minor_code;
} XErrorEvent;

typedef union _XEvent {
    int type;
    XAnyEvent xany;
    XKeyEvent xkey;
    XButtonEvent xbutton;
    XMotionEvent xmotion;
    XExposeEvent xexpose;
    XGraphicsExposeEvent xgraphicsexpose;
    XConfigureEvent xconfigure;
    XClientMessageEvent xclient;
    XErrorEvent xerror;
    long pad[24];
} XEvent;

/* Screen information: the Xlib screen macros are functions of the layer. */
int QKXDefaultScreen(Display* display);
Window QKXRootWindow(Display* display, int screen);
unsigned long QKXBlackPixel(Display* display, int screen);
unsigned long QKXWhitePixel(Display* display, int screen);
int QKXDefaultDepth(Display* display, int screen);
Visual* QKXDefaultVisual(Display* display, int screen);
GC QKXDefaultGC(Display* display, int screen);
Colormap QKXDefaultColormap(Display* display, int screen);
int QKXDisplayWidth(Display* display, int screen);
int QKXDisplayHeight(Display* display, int screen);

#define DefaultScreen QKXDefaultScreen
#define RootWindow QKXRootWindow
#define BlackPixel QKXBlackPixel
#define WhitePixel QKXWhitePixel
#define DefaultDepth QKXDefaultDepth
#define DefaultVisual QKXDefaultVisual
#define DefaultGC QKXDefaultGC
#define DefaultColormap QKXDefaultColormap
#define DisplayWidth QKXDisplayWidth
#define DisplayHeight QKXDisplayHeight

/* Display, windows and pixmaps */
Display* XOpenDisplay(const char* display_name);
int XCloseDisplay(Display* display);
Window XCreateSimpleWindow(Display* display, Window parent, int x, int y, unsigned int width,
                           unsigned int height, unsigned int border_width, unsigned long border,
                           unsigned long background);
int XMapWindow(Display* display, Window w);
int XUnmapWindow(Display* display, Window w);
int XDestroyWindow(Display* display, Window w);
int XStoreName(Display* display, Window w, const char* window_name);
int XResizeWindow(Display* display, Window w, unsigned int width, unsigned int height);
int XMoveWindow(Display* display, Window w, int x, int y);
int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width,
                      unsigned int height);
int XRaiseWindow(Display* display, Window w);
int XSetWindowBackground(Display* display, Window w, unsigned long background_pixel);
int XClearWindow(Display* display, Window w);
Status XGetWindowAttributes(Display* display, Window w,
                            XWindowAttributes* window_attributes_return);
Status XGetGeometry(Display* display, Drawable d, Window* root_return, int* x_return, int* y_return,
                    unsigned int* width_return, unsigned int* height_return,
                    unsigned int* border_width_return, unsigned int* depth_return);
Pixmap XCreatePixmap(Display* display, Drawable d, unsigned int width, unsigned int height,
                     unsigned int depth);
Pixmap XCreateBitmapFromData(Display* display, Drawable d, const char* data, unsigned int width,
                             unsigned int height);
int XFreePixmap(Display* display, Pixmap pixmap);
int XFlush(Display* display);
int XSync(Display* display, Bool discard);
unsigned long XNextRequest(Display* display);
Status XInitThreads(void);
int XLockDisplay(Display* display);
int XUnlockDisplay(Display* display);
Bool XQueryExtension(Display* display, const char* name, int* major_opcode_return,
                     int* first_event_return, int* first_error_return);
int XFree(void* data);
/* Accepted and kept; the layer reports no protocol errors, so it is never called. */
typedef int (*XErrorHandler)(Display*, XErrorEvent*);
XErrorHandler XSetErrorHandler(XErrorHandler handler);

/* Graphics contexts and drawing */
GC XCreateGC(Display* display, Drawable d, unsigned long valuemask, XGCValues* values);
int XChangeGC(Display* display, GC gc, unsigned long valuemask, XGCValues* values);
int XFreeGC(Display* display, GC gc);
int XSetForeground(Display* display, GC gc, unsigned long foreground);
int XSetBackground(Display* display, GC gc, unsigned long background);
int XSetFont(Display* display, GC gc, Font font);
int XSetLineAttributes(Display* display, GC gc, unsigned int line_width, int line_style,
                       int cap_style, int join_style);
int XSetFunction(Display* display, GC gc, int function);
int XSetClipMask(Display* display, GC gc, Pixmap pixmap);
int XSetClipOrigin(Display* display, GC gc, int clip_x_origin, int clip_y_origin);
int XSetClipRectangles(Display* display, GC gc, int clip_x_origin, int clip_y_origin,
                       XRectangle* rectangles, int n, int ordering);
int XDrawPoint(Display* display, Drawable d, GC gc, int x, int y);
int XDrawPoints(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode);
int XDrawLine(Display* display, Drawable d, GC gc, int x1, int y1, int x2, int y2);
int XDrawLines(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode);
int XDrawRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height);
int XDrawRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int nrectangles);
int XFillRectangle(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
                   unsigned int height);
int XFillRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int nrectangles);
int XDrawArc(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2);
int XFillArc(Display* display, Drawable d, GC gc, int x, int y, unsigned int width,
             unsigned int height, int angle1, int angle2);
int XFillPolygon(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int shape,
                 int mode);
int XCopyArea(Display* display, Drawable src, Drawable dest, GC gc, int src_x, int src_y,
              unsigned int width, unsigned int height, int dest_x, int dest_y);
int XClearArea(Display* display, Window w, int x, int y, unsigned int width, unsigned int height,
               Bool exposures);

/* Fonts and text */
XFontStruct* XLoadQueryFont(Display* display, const char* name);
int XFreeFont(Display* display, XFontStruct* font_struct);
int XTextWidth(XFontStruct* font_struct, const char* string, int count);
int XDrawString(Display* display, Drawable d, GC gc, int x, int y, const char* string, int length);
int XDrawImageString(Display* display, Drawable d, GC gc, int x, int y, const char* string,
                     int length);

/* Colours */
Status XAllocColor(Display* display, Colormap colormap, XColor* screen_in_out);
int XQueryColor(Display* display, Colormap colormap, XColor* def_in_out);
Status XAllocNamedColor(Display* display, Colormap colormap, const char* color_name,
                        XColor* screen_def_return, XColor* exact_def_return);

/* Events */
int XSelectInput(Display* display, Window w, long event_mask);
int XPending(Display* display);
int XNextEvent(Display* display, XEvent* event_return);
int XPeekEvent(Display* display, XEvent* event_return);
Bool XCheckTypedEvent(Display* display, int event_type, XEvent* event_return);
Bool XCheckMaskEvent(Display* display, long event_mask, XEvent* event_return);

/* Atoms and keysyms */
Atom XInternAtom(Display* display, const char* atom_name, Bool only_if_exists);
Status XInternAtoms(Display* display, char** names, int count, Bool only_if_exists,
                    Atom* atoms_return);
// Accepted and kept nowhere: nothing on Windows reads a window's properties.
int XChangeProperty(Display* display, Window w, Atom property, Atom type, int format, int mode,
                    const unsigned char* data, int nelements);
char* XGetAtomName(Display* display, Atom atom);
Status XSetWMProtocols(Display* display, Window w, Atom* protocols, int count);
KeySym XLookupKeysym(XKeyEvent* key_event, int index);
KeySym XStringToKeysym(const char* string);
char* XKeysymToString(KeySym keysym);

/* Images */
XImage* XCreateImage(Display* display, Visual* visual, unsigned int depth, int format, int offset,
                     char* data, unsigned int width, unsigned int height, int bitmap_pad,
                     int bytes_per_line);
XImage* XGetImage(Display* display, Drawable d, int x, int y, unsigned int width,
                  unsigned int height, unsigned long plane_mask, int format);
int XPutImage(Display* display, Drawable d, GC gc, XImage* image, int src_x, int src_y, int dest_x,
              int dest_y, unsigned int width, unsigned int height);

/* Child processes of the suite (Windows only; handle is a process HANDLE). */
int qk_win32_register_child(int pid, void* handle);
int qk_win32_child_exited(int pid, int* status);
int qk_win32_kill_child(int pid);

#ifdef __cplusplus
}
#endif

#endif
