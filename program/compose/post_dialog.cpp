/*
 * Composes a Reddit post in a modal dialog and submits it, saves it as a draft or deletes the
 * draft it came from. new_post() first reads the subreddit's requirements and flairs, then opens
 * the dialog with them. Posting is a chain: post() checks files and fetches the requirements on a
 * worker, check_and_submit() tests the text and builds the options on the UI thread, and submit()
 * sends them. The subreddit's row is passed along the chain, so each step has the same target. The
 * flair list, its templates and the row they belong to change together, which keeps a flair from
 * reaching another subreddit.
 */
#include "program/compose/post_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <stdexcept>

#include "appglobals/appglobals.h"
#include "platform/reddit/draft.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"
#include "program/compose/modal_wait.h"
#include "program/compose/post_rules.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/prompt.h"
#include "program/frame/screen.h"
#include "program/toolkit/view_text.h"

namespace compose {

using appglobals::g;

// The file dialog's filter format: the label, a bar, then the patterns separated by semicolons.
const char* const kMediaWildcard = "Media Files |*.mp4;*.gif;*.bmp;*.tif;*.png;*.mp3;*.wav;*.ogg;*.jpg;*.jpeg";

namespace {

constexpr const char* kPostHelp =
    "This is the new post dialogue. Use your tab key to navigate forward through the elements and your shift tab "
    "key to go backwards. When your post is ready, tab until you hear the post button and press space or enter on "
    "it.";
constexpr const char* kPostFailed = "Your post failed to be submitted!";
// The body's size where the screen has room, and the least it is given.
const wxSize kBodySize(600, 300);
constexpr int kBodyMinHeight = 100;
constexpr const char* kAnchorHelp =
    "To post inline media, the anchor has to be set correctly. In your body you must have a piece of text surrounded "
    "by a left and right brace. In the anchor prompt, enter the text between the braces but do not include the "
    "braces.";

constexpr long kPostInfoStyle = wxOK | wxICON_INFORMATION;

// An attached file that cannot be read, found before anything was sent.
struct UnreadableMedium : std::runtime_error {
  // A type of its own lets post() tell this failure from a network or Reddit failure; the path is
  // kept apart from the fixed what() text so that the message can name the file.
  explicit UnreadableMedium(std::string p) : std::runtime_error("unreadable medium"), path(std::move(p)) {}
  std::string path;
};

std::optional<std::string> desktop_file_choice(wxWindow* parent) {
  wxFileDialog dialog(parent, "Please choose a media file to attach.", "", "", kMediaWildcard,
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() == wxID_CANCEL) return std::nullopt;
  return u8(dialog.GetPath());
}

}  // namespace

// Returns a reference to one function-local static, so assigning to the result changes the chooser
// for every dialog from then on. procmedia() calls whatever is set here.
std::function<std::optional<std::string>(wxWindow*)>& PostDialog::choose_file() {
  static std::function<std::optional<std::string>(wxWindow*)> chooser = desktop_file_choice;
  return chooser;
}

PostDialog::PostDialog(wxWindow* parent, Rows reddits_in, int which, const std::string& title, const std::string& text,
                       reddit::DraftPtr draft_in, PostDialogStart start)
    : ComposeDialog(parent, "New post.", "New post."), reddits(std::move(reddits_in)), draft(std::move(draft_in)) {
  help_text = kPostHelp;
  bmenu = new ListView(this, "Subreddits.");
  for (const auto& [sub, name] : reddits) bmenu->AppendItem(name);
  // `which` must be a valid row; new_post() brings it into range before it builds the dialog.
  bmenu->Focus(which);
  // After the first selection, so that it does not fetch the flairs again.
  bmenu->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { fillflairs(e.GetIndex()); });

  std::string shown = compose::guidelines_text(start.requirements);
  if (!shown.empty()) {
    guidelines = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(500, 120),
                               wxTE_READONLY | wxTE_MULTILINE);
    set_accessible_name(guidelines, "Posting guidelines.");
    // The cast holds because the control was created as a FocusText just above, under the same
    // condition.
    show_text(static_cast<FocusText*>(guidelines), shown);
    guidelines->SetInsertionPoint(0);
  }
  subject = new wxTextCtrl(this, wxID_ANY, "");
  subject->WriteText(wxs(title));
  keep_caret_at_end(subject);
  auto* entry = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, kBodySize, wxTE_MULTILINE);
  entry->WriteText(wxs(text));
  set_accessible_name(subject, "Subject.");
  set_accessible_name(entry, "body.");

  flairs = new ListView(this, "Flairs.");
  show_flairs(which, start.flairs);
  // Marks the opening row as already fetched, so selecting it again does not make fillflairs()
  // load what `start` brought.
  requested_flairs_ = which;

  medialist = new ListView(this, "Media.");
  // Row 0 is always this entry, and attached media follow from row 1; procmedia() tells adding
  // from removing by that.
  medialist->AppendItem("Add.");
  medialist->Focus(0);
  medialist->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { procmedia(e.GetIndex()); });

  link = new wxCheckBox(this, wxID_ANY, "Post as link.");
  set_accessible_name(link, "Post as link.");
  notif = new wxCheckBox(this, wxID_ANY, "Receive notifications about this post?");
  set_accessible_name(notif, "Receive notifications about this post?");
  notif->SetValue(true);

  post_button = new wxButton(this, wxID_ANY, "Post.");
  post_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { post(); });
  if (!draft) {
    draft_button = new wxButton(this, wxID_ANY, "Save as Draft.");
    draft_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { savedraft(); });
  } else {
    draft_button = new wxButton(this, wxID_ANY, "Delete Draft.");
    draft_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { deletedraft(); });
  }
  cancel_button = new wxButton(this, wxID_ANY, "Cancel.");
  // A draft's subject and body are where they start.
  discard_guard().watch({subject, entry});
  discard_guard().cancels(cancel_button);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  std::vector<wxWindow*> order{bmenu};
  if (guidelines) order.push_back(guidelines);
  for (wxWindow* w : std::initializer_list<wxWindow*>{subject, entry, flairs, medialist, link, notif, post_button,
                                                      draft_button, cancel_button})
    order.push_back(w);
  // Every control at its own height but the body, which takes the room
  // left. An equal share for each made the dialog several screens tall:
  // cut to the screen, the last buttons were laid out at nothing (GTK
  // warns of a negative size) on a screen of 768 pixels.
  for (wxWindow* w : order) sizer->Add(w, w == entry ? 1 : 0, wxEXPAND | wxALL, 5);
  // Must come before the fit: a text control made with an explicit size takes it as its minimum,
  // so the dialog would be fitted around a body of 300 rather than 100.
  entry->SetMinSize(wxSize(kBodySize.x, kBodyMinHeight));
  SetSizerAndFit(sizer);
  // Then the body's full height, as far as the screen has room for it.
  int display = wxDisplay::GetFromWindow(this);
  // A window on no known display is measured against the first one.
  int room = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea().height;
  // The fit counted the body at 100, so its full 300 adds 200. A dialog fitted at 700 wants 900;
  // with room for 728 it gets 728. One fitted at 800 stays at 800, because the fitted height is
  // the floor. Where no room is reported, the wanted height is used as it is.
  int height = GetSize().y + kBodySize.y - kBodyMinHeight;
  if (room > 0) height = std::max(GetSize().y, std::min(height, room));
  SetSize(wxSize(GetSize().x, height));
  // The target and its flair stay put while a post or a draft goes out.
  busy_controls = {bmenu, flairs, post_button, draft_button, cancel_button};

  if (guidelines && start.requirements.guidelines_text) {
    guidelines->SetFocus();
  } else {
    subject->SetFocus();
  }
  attach_aids(entry, true);
}

// Focus wins over selection, and row 0 stands in when neither gives a valid row. Callers index
// `reddits` with the result unchecked, which relies on the list not being empty; new_post()
// refuses an empty one.
long PostDialog::chosen_row() const {
  long row = bmenu->GetFocusedItem();
  if (row < 0) row = bmenu->GetFirstSelected();
  return row >= 0 && row < static_cast<long>(reddits.size()) ? row : 0;
}

void PostDialog::end() {
  // Closing this way counts as no post made, also after a draft was saved or deleted.
  ok_post = 0;
  if (IsModal()) EndModal(1);
}

// Row k of the list and s[k] are the same flair, and `flairs_row` names the subreddit they belong
// to. The three must be set together, since check_and_submit() turns the focused row into a
// template id through them.
void PostDialog::show_flairs(long row, const std::vector<reddit::LinkFlairTemplate>& templates) {
  flairs->DeleteAllItems();
  for (const auto& t : templates) flairs->AppendItem(t.flair_text);
  if (!templates.empty()) flairs->Focus(0);
  s = templates;
  flairs_row = row;
}

void PostDialog::fillflairs(long row) {
  // The last test skips a row whose flairs are already shown or on their way, so repeated
  // selection events cost no extra request.
  if (row < 0 || row >= static_cast<long>(reddits.size()) || row == requested_flairs_) return;
  requested_flairs_ = row;
  // Cleared at once: a post made meanwhile carries no flair of another
  // subreddit.
  flairs->DeleteAllItems();
  s.clear();
  // No subreddit has row -1, so the comparison in check_and_submit() fails and no flair id is sent
  // until the new list arrives.
  flairs_row = -1;
  reddit::SubredditPtr sub = reddits[static_cast<std::size_t>(row)].first;
  run_load<PostDialog, std::vector<reddit::LinkFlairTemplate>>(
      *this, [sub] { return reddit::Posting(sub).link_flair_templates(); },
      [row](PostDialog& d, std::vector<reddit::LinkFlairTemplate> templates) {
        // Moving from row 2 to row 5 leaves two loads running; the answer for 2 finds 5 here and
        // is dropped, whichever comes first.
        if (row == d.requested_flairs_) d.show_flairs(row, templates);
      },
      [row](PostDialog& d, std::exception_ptr error) {
        if (row != d.requested_flairs_) return;
        d.requested_flairs_ = -1;  // selecting it again tries again
        send_error2(error, "The flairs of this subreddit could not be loaded.");
      },
      "");
}

// The row, the subreddit and the attached files are copied here on the UI thread, since the worker
// must not touch the controls. The first unreadable file stops the step before the requirements
// are asked for.
void PostDialog::post() {
  if (refuse_while_busy()) return;
  long row = chosen_row();
  reddit::SubredditPtr sub = reddits[static_cast<std::size_t>(row)].first;
  // Only files the post will upload are checked (media whose anchor is gone,
  // or of a link post, are not sent).
  std::vector<reddit::InlineMedia> attached;
  for (const auto& [anchor, medium] : compose::media_to_send(media, u8(body->GetValue()), link->GetValue()))
    attached.push_back(medium);
  // Posting is one action in steps: the files and the requirements, the
  // flair's text, then the post; each step keeps the dialog busy and open.
  run_action<PostDialog, reddit::PostRequirements>(
      *this,
      [sub, attached] {
        // Before anything is sent, and on the worker: a file on a slow disk,
        // or a FIFO put in its place, holds no one.
        for (const reddit::InlineMedia& medium : attached) {
          // The reader's exception is exchanged for one that carries the path, as the failure
          // handler sees neither the loop nor the medium.
          try {
            reddit::check_readable(medium);
          } catch (const reddit::UnreadableFile&) {
            throw UnreadableMedium(medium.path);
          }
        }
        // Read afresh rather than reused from the opening: the user may have moved to another
        // subreddit since, and the start values describe the first one.
        return reddit::Posting(sub).requirements();
      },
      [row](PostDialog* d, reddit::PostRequirements requirements) {
        // The next step runs on the dialog itself, through on_window, because `d` can be null by
        // the time the worker answers.
        return Outcome::none().then(on_window(d, [row, requirements](PostDialog& p) { p.check_and_submit(row, requirements); }));
      },
      [failed = failed_post()](PostDialog* d, std::exception_ptr error) {
        try {
          // An exception_ptr can be examined only by throwing it again; the unreadable file is
          // picked out here and the rest goes to the common handler.
          std::rethrow_exception(error);
        } catch (const UnreadableMedium& e) {
          return Outcome::shown("The file " + e.path +
                                    " cannot be read, so nothing was sent. Remove it from the media list "
                                    "or attach it again.",
                                "Uh oh!", kPostInfoStyle);
        } catch (...) {
          return failed(d, error);
        }
      },
      "Posting.", Carries::the_boxes);
}

// Runs on the UI thread between two worker steps. `row` is the one chosen when posting began and
// is not read from the list again. Returning without starting another action ends the chain with
// nothing sent.
void PostDialog::check_and_submit(long row, const reddit::PostRequirements& requirements) {
  std::string title = u8(subject->GetValue());
  std::string text = u8(body->GetValue());
  if (std::optional<compose::Refusal> refusal = compose::check_post(requirements, title, text)) {
    // The field at fault gets the focus before the message is shown; a refusal that names neither
    // field leaves the focus where it was.
    if (refusal->focus == compose::Refusal::Focus::subject) subject->SetFocus();
    if (refusal->focus == compose::Refusal::Focus::body) body->SetFocus();
    show_dialog(refusal->message, "Uh oh!", kPostInfoStyle);
    return;
  }
  reddit::SubmitOptions options;
  options.title = title;
  options.send_replies = notif->GetValue();
  options.inline_media = media;
  // The flair shown is the chosen subreddit's, or none while it loads.
  long k = flairs->GetFocusedItem();
  // The id is set only if the templates belong to the target row and the focused row lies inside
  // them. With flairs still loading, `flairs_row` is -1 and the post goes out without a flair.
  if (flairs_row == row && k >= 0 && k < static_cast<long>(s.size())) options.flair_id = s[static_cast<std::size_t>(k)].flair_template_id;
  if (link->GetValue()) {
    // For a link post the body is the address itself, so `selftext` stays unset, and the question
    // about the flair's text further down is not reached.
    options.url = text;
    submit(row, std::move(options));
    return;
  }
  options.selftext = text;
  // Without a flair there is no text to ask for, so the extra request is skipped. Past this point
  // `flair_id` is known to be set, which the dereference in the loop below depends on.
  if (!options.flair_id) {
    submit(row, std::move(options));
    return;
  }
  // An editable flair's text is asked for, from the templates as they are now.
  reddit::SubredditPtr sub = reddits[static_cast<std::size_t>(row)].first;
  run_action<PostDialog, std::vector<reddit::LinkFlairTemplate>>(
      *this, [sub] { return reddit::Posting(sub).link_flair_templates(); },
      [row, options](PostDialog* d, std::vector<reddit::LinkFlairTemplate> templates) {
        return Outcome::none().then(on_window(d, [row, options, templates](PostDialog& p) mutable {
          for (const auto& t : templates) {
            // Passes over other flairs, and the chosen one if its text is fixed. If the template
            // has vanished since the list was loaded, nothing matches and the post is submitted
            // with the id as chosen.
            if (t.flair_template_id != *options.flair_id || !t.flair_text_editable) continue;
            std::string answer =
                ask_written("This flair has an edible text value. What would you like to set as the text?", t.flair_text)
                    .value_or("");
            // Cancelling the prompt does not cancel the post: both a cancelled and an empty answer
            // become "", and the template's own text is used instead.
            options.flair_text = answer.empty() ? t.flair_text : answer;
          }
          p.submit(row, std::move(options));
        }));
      },
      failed_post(), "Posting.", Carries::the_boxes);
}

// The last step, reached from check_and_submit() either directly or after the flair's text was
// settled. The options are complete by now, and the worker holds its own copy of them, so later
// changes in the dialog do not affect the post.
void PostDialog::submit(long row, reddit::SubmitOptions options) {
  reddit::SubredditPtr sub = reddits[static_cast<std::size_t>(row)].first;
  run_action<PostDialog, bool>(
      *this,
      [sub, options] {
        reddit::Posting(sub).submit(options);
        return true;
      },
      [](PostDialog* d, bool) {
        if (d) {
          // Set as soon as the worker has succeeded, ahead of the notice, because the post exists
          // from here on.
          d->ok_post = 1;
          d->discard_guard().delivered();
        }
        return Outcome::shown("Your post was submitted!", "Nice!", kPostInfoStyle).then(on_window(d, [](PostDialog& p) {
          // Ends the modal loop directly: going through end() would put `ok_post` back to 0 and
          // report a sent post as not made.
          if (p.IsModal()) p.EndModal(1);
        }));
      },
      failed_post(), "Posting.", Carries::the_boxes);
}

// Call this when the action starts, not when it fails: the typed text is captured at the call,
// while the dialog still exists. With the dialog open the text is still in its fields, so the
// plain failure is enough; with it gone the captured text is handed on to be kept.
std::function<Outcome(PostDialog*, std::exception_ptr)> PostDialog::failed_post() {
  return [typed = discard_guard().typed_joined()](PostDialog* d, std::exception_ptr error) {
    return d ? Outcome::failed(error, kPostFailed) : Outcome::failed_keeping(error, kPostFailed, typed);
  };
}

// Activating row 0 attaches a file, and activating any later row removes that medium. An added
// medium is stored under its anchor, the text that stands between braces in the body.
void PostDialog::procmedia(long row) {
  if (row < 0 || row >= medialist->GetItemCount()) return;
  if (row > 0) {
    // The row's text is the key into `media`, so it must be read before the row is deleted.
    std::string anchor = medialist->GetItemText(row);
    medialist->DeleteItem(row);
    media.erase(anchor);
    // Keeps the focus on a row that exists. With "Add." and two media, removing row 2 leaves two
    // rows and focuses row 1; removing the sole medium focuses row 0, "Add.".
    medialist->Focus(std::min(row, medialist->GetItemCount() - 1));
    Refresh();
    return;
  }
  std::optional<std::string> path;
  try {
    // The chooser can be replaced, so whatever it throws is logged and treated like a cancelled
    // choice.
    path = choose_file()(this);
  } catch (...) {
    errors::log_swallowed("post_dialog: PostDialog::procmedia");
    return;
  }
  if (!path || path->empty()) return;
  reddit::InlineMedia medium = reddit::InlineMedia::from_path(*path);
  std::string anchor = ask("Please enter what text should be used to anchor the media.");
  // Typed with its braces after all: the anchor is what stands between them.
  if (anchor.size() >= 2 && anchor.front() == '{' && anchor.back() == '}') anchor = anchor.substr(1, anchor.size() - 2);
  // The body must already hold the anchor with its braces: "cat" is accepted when "{cat}" stands
  // there. Otherwise the help is shown and neither the list nor the map changes, so the user can
  // write the anchor and attach the file again.
  if (u8(body->GetValue()).find("{" + anchor + "}") == std::string::npos) {
    show_dialog(kAnchorHelp, "Error!", kPostInfoStyle);
    return;
  }
  media[anchor] = medium;
  medialist->AppendItem(anchor);
  Refresh();
}

void PostDialog::savedraft() {
  if (refuse_while_busy()) return;
  reddit::RedditPtr session = g.reddit.get();
  reddit::SubredditPtr sub = reddits[static_cast<std::size_t>(chosen_row())].first;
  std::string title = u8(subject->GetValue());
  std::string text = u8(body->GetValue());
  run_action<PostDialog, bool>(
      *this,
      [session, sub, title, text] {
        if (!session) throw std::runtime_error("not logged in");
        // The draft takes the subject, the body and the subreddit's name; flair, media and the two
        // check boxes are not passed on.
        session->drafts().create(title, text, sub ? sub->display_name() : "");
        return true;
      },
      [](PostDialog* d, bool) {
        if (d) d->discard_guard().delivered();
        return Outcome::shown("Draft Saved!", "Great!", kPostInfoStyle).then(on_window(d, [](PostDialog& p) { p.end(); }));
      },
      [typed = discard_guard().typed_joined()](PostDialog* d, std::exception_ptr error) {
        constexpr const char* kNotSaved = "Draft was not saved.";
        return d ? Outcome::failed(error, kNotSaved) : Outcome::failed_keeping(error, kNotSaved, typed);
      },
      "Saving your draft.", Carries::the_boxes);
}

void PostDialog::deletedraft() {
  if (refuse_while_busy() || !draft) return;
  // The dialog closes once the draft is gone, and what the user changed
  // in it with it.
  if (!discard_guard().may_discard()) return;
  // A shared pointer of its own keeps the draft alive if the dialog goes first, and it is also the
  // identity by which the entry is found in the shared list afterwards.
  reddit::DraftPtr doomed = draft;
  run_action<PostDialog, bool>(
      *this,
      [doomed] {
        doomed->delete_();
        return true;
      },
      [doomed](PostDialog* d, bool) {
        // The draft's entry and its row on the drafts screen go together.
        std::optional<std::size_t> index = g.drafts.read([&](const std::vector<reddit::DraftPtr>& all) {
          // Compares pointers, not contents, so a list that was reloaded meanwhile with new
          // objects yields no index, and then neither an entry nor a row is removed.
          auto it = std::find(all.begin(), all.end(), doomed);
          return it == all.end() ? std::nullopt : std::optional<std::size_t>(it - all.begin());
        });
        if (index) {
          // The index was taken before this removal because the callback needs the position the
          // draft had.
          g.drafts.remove_first(doomed);
          if (d && d->draft_deleted) d->draft_deleted(*index);
        }
        if (AppWindow* w = app_window_ptr()) w->Refresh();
        return Outcome::shown("Draft Deleted.", "Great!", kPostInfoStyle).then(on_window(d, [](PostDialog& p) { p.end(); }));
      },
      // The dialog stays, and what the user changed is asked about again.
      [](PostDialog* d, std::exception_ptr error) {
        if (d) d->discard_guard().stays();
        return Outcome::failed(error, "The draft was not deleted.");
      },
      "Deleting your draft.");
}

// Returns 1 when a post was made and 0 otherwise. `reddits` must stay alive and unchanged
// throughout the call: `sub` and `name` refer into it, and events go on being handled during the
// wait.
int new_post(const PostDialog::Rows& reddits, int which, const std::string& title, const std::string& body,
             const reddit::DraftPtr& draft, std::function<void(std::size_t)> draft_deleted) {
  if (reddits.empty()) {
    show_dialog(
        "You have no subscribed reddits. Please subscribe to one, or navigate to one and click the new post button on "
        "that screen.",
        "Uh oh!", kPostInfoStyle);
    return 0;
  }
  // Anything out of range falls back to the first row: -1, or 7 of 5, becomes 0. The check for an
  // empty list has to come first, as row 0 must exist.
  if (which < 0 || which >= static_cast<int>(reddits.size())) which = 0;
  const auto& [sub, name] = reddits[static_cast<std::size_t>(which)];
  std::optional<PostingFacts> read;
  try {
    read = compose::wait_for<PostingFacts>([sub] { return compose::read_posting_facts(sub); },
                                           "Opening the new post dialog.");
  } catch (...) {
    send_error2(std::current_exception(), "The new post dialog could not be opened.");
    return 0;
  }
  // No result means that the wait was given up, for instance with Escape, so no dialog opens and
  // no post is reported.
  if (!read) return 0;
  // The dialog opens with what could be read; the user hears what could not.
  if (std::exception_ptr missing = read->requirements_error ? read->requirements_error : read->flairs_error)
    send_error2(missing, compose::unread_parts_text(*read, name));
  PostDialog dialog(app_window_ptr(), reddits, which, title, body, draft,
                  PostDialogStart{std::move(read->requirements), std::move(read->flairs)});
  // Set before the modal loop starts, since the delete button can be pressed as soon as it runs.
  dialog.draft_deleted = std::move(draft_deleted);
  dialog.ShowModal();
  return dialog.GetValue();
}

}  // namespace compose
