// MPRIS2 on QtDBus: one object at /org/mpris/MediaPlayer2 that answers the
// two MPRIS interfaces and their properties itself, from the state the
// player published last. The bus may deliver calls on its own thread, so
// the published state is read under a lock and every request is handed to
// the GUI thread before it reaches the event queue.
#include "platform/mpris.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/gui.h"

namespace {

const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString RootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// A connection under its own name is separate from Qt's shared session connection, so
// disconnecting it leaves other D-Bus users in the process alone. Later code finds the same
// connection again by this name.
const QString ConnectionName = QStringLiteral("velnor-mpris");
// Track ids are ours: the /org/mpris namespace is reserved to the standard.
const QString TrackPath = QStringLiteral("/org/velnor/radio/track/");

// Nothing ties this text to the code: a property added here must also be added to Properties(),
// and a method to the table in MethodCall, or callers are told of members that answer with an
// error.
const char Introspection[] = R"(  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
)";

QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

class MprisObject;

// All state of the MPRIS side. The player's calls write state and track, bus calls read them, both
// under lock. active and object are used without it, so MprisStart, MprisPublish and MprisStop
// must not overlap.
struct MprisLayer {
    std::mutex lock;     // guards state and track: bus calls read them
    MprisState state;    // published last
    unsigned track = 0;  // number in mpris:trackid; counts changes of the metadata
    QString identity;    // set before the object is registered, read-only after
    QString desktopEntry;
    std::unique_ptr<MprisObject> object;  // registered on the bus while active
    bool active = false;
};

// Defined below MprisObject, which it owns.
extern MprisLayer M;

// Hands a request to the GUI thread, where it joins the event queue.
void Post(GuiRemote remote, double value = 0.0) {
    GuiEvent e;
    e.kind = GuiEventKind::Remote;
    e.number = remote;
    e.value = value;
    // Queued even if the caller is already on the GUI thread, so the request does not run inside
    // the bus call. The event is captured by value because e is gone when the lambda runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [e] { GuiPostEvent(e); }, Qt::QueuedConnection);
}

// Builds the Metadata property. An empty map means that nothing is known to be playing; an artist
// alone does not count. With an album but no title, the title is still sent, as an empty string.
// The caller holds M.lock when it passes M's own state.
QVariantMap Metadata(const MprisState& s, unsigned track) {
    QVariantMap m;
    if (s.title.empty() && s.album.empty())
        return m;
    m.insert("mpris:trackid",
             QVariant::fromValue(QDBusObjectPath(TrackPath + QString::number(track))));
    m.insert("xesam:title", Q(s.title));
    // MPRIS defines the artist as a list of strings, so even a single name goes out as a list.
    if (!s.artist.empty())
        m.insert("xesam:artist", QStringList{Q(s.artist)});
    if (!s.album.empty())
        m.insert("xesam:album", Q(s.album));
    return m;
}

// MPRIS also knows "Paused", but the published state has only playing or not, so a paused stream
// shows as stopped.
QString Status(const MprisState& s) {
    return s.playing ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

// Every property of one interface, as it stands now.
QVariantMap Properties(const QString& interface) {
    // The map returned is a copy, so the lock is released before a reply is sent. The mutex is not
    // recursive: code that holds M.lock must not call this. An interface other than the two gives
    // an empty map.
    std::lock_guard<std::mutex> guard(M.lock);
    const MprisState& s = M.state;
    QVariantMap p;
    if (interface == RootInterface) {
        p.insert("CanQuit", true);
        p.insert("CanRaise", true);
        p.insert("HasTrackList", false);
        p.insert("Identity", M.identity);
        p.insert("DesktopEntry", M.desktopEntry);
        p.insert("SupportedUriSchemes", QStringList());
        p.insert("SupportedMimeTypes", QStringList());
    } else if (interface == PlayerInterface) {
        p.insert("PlaybackStatus", Status(s));
        p.insert("Rate", 1.0);
        p.insert("Metadata", Metadata(s, M.track));
        p.insert("Volume", s.volume);
        // The C++ type decides the D-Bus type: qlonglong goes out as the "x" that the
        // introspection promises, where a plain int would go out as "i".
        p.insert("Position", qlonglong(0));  // a live stream has no position to show
        p.insert("MinimumRate", 1.0);
        p.insert("MaximumRate", 1.0);
        p.insert("CanGoNext", false);
        p.insert("CanGoPrevious", false);
        p.insert("CanPlay", s.canPlay);
        p.insert("CanPause", s.canPlay);
        p.insert("CanSeek", false);
        p.insert("CanControl", true);
    }
    return p;
}

// Receives what the bus delivers for ObjectPath. handleMessage sorts messages by interface:
// property calls are answered from the published state, method calls become events for the GUI
// thread. The reply to a method therefore says that the request was accepted, not that it has been
// carried out.
class MprisObject : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return QString::fromUtf8(Introspection); }

    bool handleMessage(const QDBusMessage& msg, const QDBusConnection& bus) override {
        const QString interface = msg.interface();
        if (interface == PropertiesInterface) {
            bus.send(PropertyCall(msg));
            return true;
        }
        // D-Bus lets a caller leave the interface out; such a call goes on to MethodCall, which
        // then matches by member name alone.
        if (interface != RootInterface && interface != PlayerInterface && !interface.isEmpty())
            return false;  // introspection and the like: the bus library answers them
        bus.send(MethodCall(msg));
        return true;
    }

private:
    static QDBusMessage MethodCall(const QDBusMessage& msg) {
        static const struct {
            const QString& interface;
            const char* member;
            int remote;  // 0: accepted and ignored (no track list, no seeking)
        } methods[] = {
            {RootInterface, "Raise", RemoteRaise},
            {RootInterface, "Quit", RemoteQuit},
            {PlayerInterface, "Play", RemotePlay},
            {PlayerInterface, "Pause", RemotePause},
            {PlayerInterface, "PlayPause", RemotePlayPause},
            {PlayerInterface, "Stop", RemoteStop},
            {PlayerInterface, "Next", 0},
            {PlayerInterface, "Previous", 0},
            {PlayerInterface, "Seek", 0},
            {PlayerInterface, "SetPosition", 0},
        };
        // Ignored methods still get a normal reply, so a desktop that sends Next sees no error.
        // With no interface given, the first row with that member name wins, so names must stay
        // unique across both interfaces.
        for (const auto& m : methods) {
            if ((msg.interface().isEmpty() || msg.interface() == m.interface) &&
                msg.member() == QLatin1String(m.member)) {
                if (m.remote != 0)
                    Post(GuiRemote(m.remote));
                return msg.createReply();
            }
        }
        if (msg.member() == QLatin1String("OpenUri"))
            return msg.createErrorReply(QDBusError::NotSupported, "no address can be opened");
        return msg.createErrorReply(QDBusError::UnknownMethod, "no such method: " + msg.member());
    }

    static QDBusMessage PropertyCall(const QDBusMessage& msg) {
        // The signature tests in each branch guarantee the number and types of the arguments, so
        // args[0] to args[2] can be indexed without further checks. A known member with a wrong
        // signature falls through to the last error.
        const QList<QVariant> args = msg.arguments();
        const QString member = msg.member();
        if (member == QLatin1String("GetAll") && msg.signature() == QLatin1String("s"))
            return msg.createReply(QVariant(Properties(args[0].toString())));
        if (member == QLatin1String("Get") && msg.signature() == QLatin1String("ss")) {
            QVariantMap all = Properties(args[0].toString());
            // Without an interface name the property is looked for in both. Each Properties call
            // takes and releases the lock by itself, so the two halves may come from different
            // published states.
            if (args[0].toString().isEmpty()) {
                all = Properties(RootInterface);
                all.insert(Properties(PlayerInterface));
            }
            auto it = all.constFind(args[1].toString());
            if (it == all.constEnd())
                return msg.createErrorReply(QDBusError::InvalidArgs,
                                            "no such property: " + args[1].toString());
            return msg.createReply(QVariant::fromValue(QDBusVariant(it.value())));
        }
        if (member == QLatin1String("Set") && msg.signature() == QLatin1String("ssv")) {
            const QString name = args[1].toString();
            const QVariant value = args[2].value<QDBusVariant>().variant();
            // Setting the volume only posts a request; M.state keeps the old value until the
            // player publishes the new one, and a Get in between still returns the old.
            if (name == QLatin1String("Volume") &&
                (args[0].toString() == PlayerInterface || args[0].toString().isEmpty())) {
                if (value.metaType().id() != QMetaType::Double)
                    return msg.createErrorReply(QDBusError::InvalidArgs, "Volume is a double");
                double volume = value.toDouble();
                // NaN has to go before the clamp, which would pass it through because its
                // comparisons are all false. The clamp turns 1.5 into 1.0 and -0.2 into 0.0.
                if (std::isnan(volume))
                    return msg.createErrorReply(QDBusError::InvalidArgs, "Volume is not a number");
                // Below 0 is silence; above 1 is as loud as the player goes.
                Post(RemoteVolume, std::clamp(volume, 0.0, 1.0));
                return msg.createReply();
            }
            // Rate stays 1.0: a stream plays at its own speed.
            if (name == QLatin1String("Rate"))
                return msg.createReply();
            return msg.createErrorReply(QDBusError::PropertyReadOnly, name + " cannot be set");
        }
        return msg.createErrorReply(QDBusError::UnknownMethod, "no such call: " + member);
    }
};

// Defined only here because destroying the unique_ptr member needs the complete MprisObject type.
MprisLayer M;

// The bus is there when its address is set, or when the user's runtime
// folder has the standard socket. Without either, connecting could start
// a bus of its own through X11 autolaunch, which would outlive the player.
bool SessionBusConfigured() {
    // Only the presence of the address counts here; whether a bus answers there shows when
    // connecting.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && QFileInfo::exists(QString::fromLocal8Bit(runtime) + "/bus");
}

}  // namespace

// False with an empty error means that there is no application object or no session bus to try,
// which is no failure to report; false with a text means that an attempt failed. A second call
// while active changes nothing, not even the names.
bool MprisStart(const std::string& busName, const std::string& identity,
                const std::string& desktopEntry, std::string* error) {
    error->clear();
    if (M.active)
        return true;
    if (!QCoreApplication::instance() || !SessionBusConfigured())
        return false;
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName);
    // Undoes whatever has been set up so far. The object leaves the bus before it is destroyed, so
    // no call can reach a dead object, and a later MprisStart begins afresh.
    auto fail = [&](const QString& why) {
        *error = "media keys and the desktop's player controls are off: " + why.toStdString();
        if (M.object)
            bus.unregisterObject(ObjectPath);
        QDBusConnection::disconnectFromBus(ConnectionName);
        M.object.reset();
        return false;
    };
    if (!bus.isConnected())
        return fail("no session bus (" + bus.lastError().message() + ")");

    M.identity = Q(identity);
    M.desktopEntry = Q(desktopEntry);
    {
        // Back to defaults, so a restart does not show the state of an earlier run, and the first
        // publish is compared with an empty one.
        std::lock_guard<std::mutex> guard(M.lock);
        M.state = MprisState{};
        M.track = 0;
    }
    M.object = std::make_unique<MprisObject>();
    if (!bus.registerVirtualObject(ObjectPath, M.object.get()))
        return fail("the player object cannot be registered");
    // A second player (started in another folder) takes a name of its own.
    QString name = "org.mpris.MediaPlayer2." + Q(busName);
    // The fallback adds the process id: if the plain name is taken, process 1234 registers it with
    // ".instance1234" at the end. The object is registered before the name, so whoever finds the
    // name can already call it.
    if (!bus.registerService(name) &&
        !bus.registerService(name + ".instance" +
                             QString::number(QCoreApplication::applicationPid())))
        return fail("the bus name " + name + " is taken");
    M.active = true;
    return true;
}

bool MprisActive() {
    return M.active;
}

void MprisPublish(const MprisState& state) {
    if (!M.active)
        return;
    QVariantMap changed;
    {
        std::lock_guard<std::mutex> guard(M.lock);
        // An unchanged state sends no signal, so the player may publish as often as it likes.
        if (state == M.state)
            return;
        const MprisState old = M.state;
        M.state = state;
        bool newTrack =
            state.title != old.title || state.artist != old.artist || state.album != old.album;
        // The number goes up before Metadata is built, so the signal carries the new track id. A
        // change of title, artist or album each counts as a new track; a change of volume keeps
        // the id.
        if (newTrack)
            M.track++;
        if (state.playing != old.playing)
            changed.insert("PlaybackStatus", Status(state));
        if (newTrack)
            changed.insert("Metadata", Metadata(state, M.track));
        if (state.volume != old.volume)
            changed.insert("Volume", state.volume);
        if (state.canPlay != old.canPlay) {
            changed.insert("CanPlay", state.canPlay);
            changed.insert("CanPause", state.canPlay);
        }
    }
    // Sent after the lock is released, from the values collected under it. The last argument lists
    // properties changed without their value; it is empty because the new values are sent along.
    QDBusMessage signal =
        QDBusMessage::createSignal(ObjectPath, PropertiesInterface, "PropertiesChanged");
    signal << PlayerInterface << changed << QStringList();
    QDBusConnection(ConnectionName).send(signal);
}

void MprisStop() {
    if (!M.active)
        return;
    // Cleared first, so later publishes return early. The object is unregistered and the
    // connection closed before the object is destroyed, since the bus connection holds only a
    // plain pointer to it. Without a running layer the call does nothing, so stopping twice is
    // harmless.
    M.active = false;
    QDBusConnection bus(ConnectionName);
    bus.unregisterObject(ObjectPath);
    QDBusConnection::disconnectFromBus(ConnectionName);
    M.object.reset();
}
