/*
 * Keeps the program's display texts in four languages and copies one language's set into the
 * global Msg on request. ApplyLanguage turns a code into a column number, and that one number
 * picks the text in each message row and the row of the information box table. The tables hold
 * only fixed text; the version and the contact address are joined on during the call.
 * LanguageCodes, the text arrays and InfoTable must therefore keep the same language order, which
 * nothing checks at build time.
 */
#include "messages/messages.h"

#include <array>

#include "player/state.h"
#include "velnor_config.h"

// Its strings start out empty. ApplyLanguage writes them without a lock, so a call must not
// overlap with reads from another thread.
Messages Msg;

namespace {

// Codes in the order they are tried; the columns of the tables below.
constexpr std::array<const char*, 4> LanguageCodes = {"US", "FR", "ES", "DE"};

// Ties a Messages field, given as a pointer to member, to its four texts. A row with fewer than
// four would still compile, but the rest would be null pointers, which must not be assigned to a
// std::string.
struct MessageRow {
    std::string Messages::*key;
    std::array<const char*, 4> text;  // US, FR, ES, DE
};

// Blanks at either end belong to the texts: they are the only separators
// where a station name is joined to a message.
const MessageRow MessageTable[] = {
    {&Messages::MsgAllStationsHeader,
     {" >> All radios", " >> Toutes les radios", " >> Estaciones", " >> Alle Sender"}},
    {&Messages::MsgFavouritesHeader,
     {" >> My favorites", " >> Mes favoris", " >> Mis favoritos", " >> Meine Favoriten"}},
    {&Messages::MsgPlay, {"PLAY", "JOUER", "TOCAR", "ABSPIELEN"}},
    {&Messages::MsgAlwaysVisibleOn,
     {"Always visible ON", "Fenêtre toujours visible", "Prendido", "Immer Sichtbar AN"}},
    {&Messages::MsgAlwaysVisibleOff,
     {"Always visible OFF", "Fenêtre au 1er plan désactivé", "Apagado", "Immer Sichtbar AUS"}},
    {&Messages::MsgWelcome,
     {"~ Welcome to Velnor Vovavi Radio ~ ", "~ Bienvenue sur Velnor Vovavi Radio ~ ",
      "~ Bienvenido a Velnor Radio ~ ", "~ Willkommen zu Velnor Vovavi Radio ~ "}},
    {&Messages::MsgListening,
     {"You are listening ", "Vous écoutez ", "Escuchas... ", "Sie hören "}},
    {&Messages::MsgVovaviUnavailable,
     {" seems to be unable, please retry later", " ne semble pas répondre, réessayez plus tard",
      " hmmm no conecta, por favor trate luego",
      " ist nicht erreichbar, versuchen Sie es später erneut"}},
    {&Messages::MsgConnecting,
     {"Connecting to ", "Connexion à ", "Conectando con ", "Verbindung zu "}},
    {&Messages::MsgReconnecting,
     {"Reconnecting to ", "Reconnexion à ", "Reconectando con ", "Neue Verbindung zu "}},
    {&Messages::MsgAd, {"Ad", "Pub", "Publicidad", "Werbung"}},
    {&Messages::MsgSleepIn,
     {"I go to sleep in ", "Veille programmée dans ", "Pausa en ", "Schlafmodus in "}},
    {&Messages::MsgSleepOff,
     {"Sleeping mode off", "La veille est désactivée", "Apagar Pausa", "Schlafmodus aus"}},
    {&Messages::MsgChooseStation,
     {"You have to choose a radio first", "Aucune radio n'est sélectionnée",
      "Primero escoje una estación", "Sie müssen erst einen Sender wählen"}},
    {&Messages::MsgAddPrefix, {" Add ", "Ajouter ", "Añadir ", " Hinzugefügt "}},
    {&Messages::MsgRemovePrefix,
     {" removed from your favorites", "Supprimer des favoris", " sacado de tus favoritos",
      " wurde von den Favoriten entfernt"}},
    {&Messages::MsgAskSuffix, {" ?", " à vos favoris", " ?", " ?"}},
    {&Messages::MsgAddedSuffix, {" add(ed)", " ajoutée ", " añadir ", " hinzugefügt "}},
    {&Messages::MsgRemovedSuffix, {" remove(d) ", " retiré ", " sacar ", " entfernt "}},
    {&Messages::MsgListUpdated,
     {"The radio list has been updated", "Liste des radios mise à jour",
      "Lista de estaciones actualizada", "Die Senderliste ist aktualisiert"}},
    {&Messages::MsgListUpToDate,
     {"~ You've got the last update ~", "~ Vous possédez la dernière mise à jour ~",
      "~ Tienes la version más reciente ~", "~ Sie sind auf dem aktuellen Stand ~"}},
    {&Messages::MsgListDownloadFailed,
     {"Unable to download the last radio list (Firewall? Proxy?)",
      "Impossible de récupérer la liste (Pare feu ? Proxy ?)",
      "No puede bajar la lista de estaciones (Firewall? Proxy?)",
      "Senderliste kann nicht heruntergeladen werden (Firewall? Proxy?)"}},
    {&Messages::MsgRestart,
     {"Please restart the player!", "Merci de redémarrer le logiciel!",
      "Gracias de reiniciar el software!", "Bitte starten Sie das Programm neu!"}},
    {&Messages::MsgSaveFailed,
     {"Settings could not be saved", "Impossible d'enregistrer les réglages",
      "No se pudieron guardar los ajustes", "Einstellungen konnten nicht gespeichert werden"}},
    {&Messages::MsgUpdatePrompt,
     {"A new software update is available. Would you like to install it now?",
      "Une nouvelle version du logiciel est disponible, voulez vous l'installer maintenant?",
      "Una nueva actualización de software disponible. ¿Quieres descargar?",
      "Eine neue Software- Version verfügbar ist , möchten Sie es jetzt installieren?"}},
    {&Messages::MsgUpdateTitle, {"Update", "Mise à jour", "Update", "Update"}},
};

// Pieces of the information box text, per language.
struct InfoPieces {
    // Number of spaces put before the title on the box's first line. It is cast to an unsigned
    // size, so it must not be negative.
    int leadingBlanks;
    // The lines carry no line breaks of their own; ApplyLanguage puts them in between.
    const char* panicLine;
    const char* heartLine;
    const char* sleepLine;
    const char* suggestLine;  // followed by the contact address
    const char* credit;       // translator credit, or nullptr
};

// One row per language, found by position alone: a new language needs its row at the same index as
// its code in LanguageCodes.
const InfoPieces InfoTable[] = {
    {40,
     " - Press 'P' Key (panic !) to stop the player and hide the window. Click on the systray icon "
     "to restore it",
     " - Press Heart button to add/remove a radio to your favourites",
     " - Press ZZzz button to enable/disable sleeping timer",
     "If you want to suggest a radio, please send the URL to ", nullptr},
    {50,
     " - Presser 'P' (mode panique !) pour arrêter la radio et cacher la fenêtre. Cliquez sur "
     "l'icone du systray pour la restaurer",
     " - Presser le coeur pour ajouter/enlever une radio aux favoris",
     " - Presser ZZzz pour activer la mise en veille du logiciel",
     "Si vous souhaitez ajouter une radio, merci d'envoyer l'URL à ", nullptr},
    {50,
     " - Clic ' P ' (pánico !) para Ocultar la musica y esconder la ventana. Clic en el icone del "
     "systray para restaurarlo.",
     " - Clic 'Corazón' para añadir/sacar una estación a tus favoritos",
     " - Clic 'ZZzz' para activar/desactivar pausa",
     "Sugiere tu estación favorita, envia el URL a ",
     "Traducción al español: Marisol Quintero Abad"},
    {50,
     " - Drücke 'P' (panik !) Um das radio anzuhalten und das Fenster zu verstecken. Klicke auf "
     "den icone des systray, um sie zu restaurieren.",
     " - Klicke auf das Herz um einen Sender in die Favoritenliste zu übernehmen/entfernen",
     " - Klicke auf den ZZzz Knopf um den Schlafmodus ein/auszuschalten",
     "Möchten Sie einen Sender integriert haben, senden Sie bitte die URL an ",
     "Deutsche Übersetzung: Henrike Wendelstein"},
};

}  // namespace

// The code is looked up before anything is written, so an unknown one cannot leave a mix of two
// languages. Msg.Language is not set here; that is left to the caller.
void ApplyLanguage(const std::string& code) {
    size_t column = 0;
    // The bound is tested first, so the array is never read past its end. "ES" stops at column 2;
    // "es" matches nothing, as case counts, and runs on to 4.
    while (column < LanguageCodes.size() && code != LanguageCodes[column])
        ++column;
    if (column == LanguageCodes.size())
        return;  // unknown code: every text stays

    // A field without a row in the table is not touched and would keep its text through a language
    // switch.
    for (const MessageRow& row : MessageTable)
        Msg.*row.key = row.text[column];
    // Has to follow the loop, which has just assigned the bare greeting: that way a second call
    // does not append the version twice. A version changed later shows only after the next call.
    Msg.MsgWelcome += Shell.AppVersion;

    // The early return above guarantees a column from 0 to 3 here.
    const InfoPieces& info = InfoTable[column];
    // Round brackets choose the constructor taking a count and a character: for "US" the text
    // starts as 40 spaces.
    std::string text(static_cast<size_t>(info.leadingBlanks), ' ');
    text += "~ Velnor Vovavi Radio ~ ";
    text += Shell.AppVersion;
    text += "\n\n";
    text += info.panicLine;
    text += "\n";
    text += info.heartLine;
    text += "\n";
    text += info.sleepLine;
    text += "\n\n";
    // Ends in a blank in each language, which separates it from the address that follows.
    text += info.suggestLine;
    text += ContactAddress;
    // Appending a null pointer to a std::string is undefined, hence the test. For "US" and "FR"
    // the text ends with the contact address; "ES" and "DE" get an empty line and the credit after
    // it.
    if (info.credit != nullptr) {
        text += "\n\n";
        text += info.credit;
    }
    // The text is built in a local string and replaces the old one whole, so nothing of the
    // previous language remains.
    Msg.InfoText = std::move(text);
}
