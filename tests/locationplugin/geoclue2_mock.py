'''A D-Bus mock of GeoClue2's interface for the location plug-in's tests (python3-dbusmock template).

Manager.GetClient answers one client; the client's Start emits LocationUpdated with one location whose
Latitude and Longitude come from the parameters (default 48.8566, 2.3522). With the parameter Deny set,
GetClient fails with AccessDenied; with Silent set, Start emits nothing (a location that never comes). As the
real service, Start of a client whose DesktopId is empty fails with AccessDenied. The parameter Without names a
client property the client lacks (setting it fails with UnknownProperty).
'''

import dbus

BUS_NAME = 'org.freedesktop.GeoClue2'
MAIN_OBJ = '/org/freedesktop/GeoClue2/Manager'
MAIN_IFACE = 'org.freedesktop.GeoClue2.Manager'
SYSTEM_BUS = False

CLIENT = '/org/freedesktop/GeoClue2/Client/1'
CLIENT_IFACE = 'org.freedesktop.GeoClue2.Client'
LOCATION = '/org/freedesktop/GeoClue2/Location/1'
LOCATION_IFACE = 'org.freedesktop.GeoClue2.Location'


def load(mock, parameters):
    latitude = float(parameters.get('Latitude', 48.8566))
    longitude = float(parameters.get('Longitude', 2.3522))
    if parameters.get('Deny', False):
        get_client = 'raise dbus.exceptions.DBusException("not allowed", name="org.freedesktop.DBus.Error.AccessDenied")'
    else:
        get_client = 'ret = dbus.ObjectPath("%s")' % CLIENT
    mock.AddMethods(MAIN_IFACE, [('GetClient', '', 'o', get_client)])
    mock.AddProperties(MAIN_IFACE, {'InUse': dbus.Boolean(False), 'AvailableAccuracyLevel': dbus.UInt32(8)})
    mock.AddObject(LOCATION, LOCATION_IFACE,
                   {'Latitude': dbus.Double(latitude), 'Longitude': dbus.Double(longitude),
                    'Accuracy': dbus.Double(10.0), 'Altitude': dbus.Double(0.0), 'Speed': dbus.Double(-1.0),
                    'Heading': dbus.Double(-1.0), 'Description': dbus.String('mock')}, [])
    start = ('self.Set("%s", "Active", True); self.Set("%s", "Location", dbus.ObjectPath("%s")); '
             'self.EmitSignal("%s", "LocationUpdated", "oo", [dbus.ObjectPath("/"), dbus.ObjectPath("%s")])'
             % (CLIENT_IFACE, CLIENT_IFACE, LOCATION, CLIENT_IFACE, LOCATION))
    if parameters.get('Silent', False):
        start = 'self.Set("%s", "Active", True)' % CLIENT_IFACE
    start = ('if not self.Get("%s", "DesktopId"): raise dbus.exceptions.DBusException('
             '"\'DesktopId\' property must be set", name="org.freedesktop.DBus.Error.AccessDenied")\n'
             % CLIENT_IFACE) + start
    client_props = {'Location': dbus.ObjectPath('/'), 'DistanceThreshold': dbus.UInt32(0),
                    'TimeThreshold': dbus.UInt32(0), 'DesktopId': dbus.String(''),
                    'RequestedAccuracyLevel': dbus.UInt32(0), 'Active': dbus.Boolean(False)}
    client_props.pop(parameters.get('Without', ''), None)
    mock.AddObject(CLIENT, CLIENT_IFACE, client_props,
                   [('Start', '', '', start),
                    ('Stop', '', '', 'self.Set("%s", "Active", False)' % CLIENT_IFACE)])
