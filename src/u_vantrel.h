// Tf_vantrel, the main window: a label, two command buttons, two lists and the Close button.
//
// How data flows: "Daten einlesen" (b_einlesenClick) loads the chosen file into lb_daten (read
// on a worker thread while this one waits, turning the event loop, as for a modal dialog), then
// copies the list's lines, as the list gives them back, into the process-wide table
// Vantrel_Namen (at most ten entries; Zeilenzahl takes the full number of lines). "Vantrel
// sortieren" (b_sortClick) sorts the table in place and shows its entries in lb_ausgabe. The
// table and every rule about it live in the core (src/entries); this class only moves lines
// between the core and the lists. Both handlers run through dispatch(), so an error they let
// escape reaches the application's error dialog. While a dialog or a read-in keeps the event
// loop turning inside a command, the window's state() says so, and every command and drop asks
// it first; a close asks nothing and cancels the read-in, if one is under way.
#pragma once

#include "app/open_dialog.h"

#include <QObject>
#include <QPoint>
#include <QWidget>

#include <memory>

class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QPushButton;

namespace Ui {
class Tf_vantrel;
}

namespace vantrel {

class BackgroundRead;
class LineListModel;
class LineListView;

class Tf_vantrel : public QWidget {
    Q_OBJECT
public:
    // The client area's top-left corner on the screen. The window description holds it too,
    // but uic applies only the size to a top-level widget.
    static constexpr QPoint kDesignedTopLeft{511, 264};

    // Builds the window from its description (u_vantrel.ui), connects the clicks and scales
    // everything to the density of the screen at kDesignedTopLeft.
    explicit Tf_vantrel(QWidget* parent = nullptr);
    ~Tf_vantrel() override;

    // The read-in command of "Daten einlesen".
    void b_einlesenClick(QObject* Sender);
    // The sort command of "Vantrel sortieren".
    void b_sortClick(QObject* Sender);

    // The read-in as it goes on once a file is chosen: the chosen file becomes OpenDialog1's,
    // is loaded into lb_daten and the list's lines go into the table. A drop on the window runs
    // it, and so does the GUI benchmark, to time the very path a person waits for.
    void readInChosen(const QString& path);

    // A load that takes longer than this shows a progress dialog with a Cancel button. Tests
    // set it to 0 to see the dialog with a small file; each read-in takes it as it is then.
    static int progressDelayMs;

    // What the window is doing. A command runs only in Idle; the others keep the event loop
    // turning inside a command, and what may happen there is decided by this alone.
    enum class State {
        Idle,         // waiting for the user
        ChoosingFile, // the open-file dialog of "Daten einlesen" is up
        Reading,      // a file loads (a close cancels the read and closes the window)
        ShowingError, // the error dialog of a failed command is up
    };
    [[nodiscard]] State state() const noexcept { return state_; }

protected:
    // One local file dropped on the window is read in as if chosen in OpenDialog1, and only as
    // a copy: the source is never told that its file was moved (a file manager would then
    // delete it) or linked. A drag that allows no copy, several files, anything that is not a
    // local file, and every drop while the window is not idle are refused.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The window closes in every state; a read-in under way is cancelled at once, whatever its
    // worker is doing (the end of a session closes the window this way too). It asks nothing of
    // the state: cancelling a read that is not under way does nothing.
    void closeEvent(QCloseEvent* event) override;

private:
    // The read-in's steps after the dialog: load the file into lb_daten, then the table. A
    // load cancelled in its progress dialog leaves the list as it was.
    void loadIntoList(const QString& path);
    void storeListLines();
    // Runs one of the window's commands when the window is idle (takesCommands()): the event
    // loop turns inside a command (its dialogs, a read-in), and no command may start inside
    // another. An error it lets escape goes to the error dialog, in the state ShowingError.
    template <class Command> void command(Command&& run);
    // Whether a drop of what `event` carries would be taken now, and the file it names.
    [[nodiscard]] QString acceptedDrop(const QDropEvent* event) const;
    // Whether a command or a drop may start now: the one question every command and drop asks.
    [[nodiscard]] bool takesCommands() const noexcept { return state_ == State::Idle; }

    std::unique_ptr<Ui::Tf_vantrel> ui_;

    // The components, filled from the description.
    QPushButton* BitBtn1 = nullptr;
    QPushButton* b_sort = nullptr;
    QPushButton* b_einlesen = nullptr;
    QLabel* Label1 = nullptr;
    LineListView* lb_daten = nullptr;
    LineListView* lb_ausgabe = nullptr;
    OpenDialog OpenDialog1;

    // The lines of the two lists; the views own them.
    LineListModel* datenLines_ = nullptr;
    LineListModel* ausgabeLines_ = nullptr;

    State state_ = State::Idle;
    // The read-ins of "Daten einlesen" and drops, one at a time; it knows whether one waits.
    std::unique_ptr<BackgroundRead> read_;
};

// The one main window; set as soon as its creation begins, null before and after.
extern Tf_vantrel* f_vantrel;

} // namespace vantrel
