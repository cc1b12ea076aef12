/*
 * Holds the standard import rules as one XML text compiled into the program and gives them out in
 * three ways: as plain text, as a parsed rule set, and written to a stream. The rules map source
 * attributes of OpenStreetMap data, shapefiles, postcode tables and MasterMap roads to layers,
 * object types and integer attributes. Loading copies the text, renames one access key for newer
 * format versions, parses the copy and stores that same copy in the rule set. Writing prints that
 * stored copy, so the output shows the rules as they were parsed, including the renamed key, and
 * not the constant.
 */
#include "import/StandardImportRules.h"

#include "import/ImportRulesXml.h"

#include <string>

namespace Galdrimon
{
namespace ImportRules
{

namespace
{

// The document. Its rules read OpenStreetMap tags by name; "@node", "@way" and "@size" are
// the kind and the size in metres of the object (see ObjectInput.h).
constexpr std::string_view KStandardRules = R"RULES(
<?xml version="1.0" encoding="utf-8"?>
<GaldrimonImportRules>

    <!-- OpenStreetMap data -->
    <file_type name="*.osm">
        <!-- attributes kept for every object -->
        <copy name="name"/>
        <copy name="alt_name"/>
        <copy name="int_name"/>
        <copy name="name:*"/>
        <copy name="is_in:*"/>
        <copy name="addr:*"/>
        <copy name="left:*"/>
        <copy name="right:*"/>
        <set name="pco" value="postal_code"/>
        <set name="pcol" value="tiger:zip_left"/>
        <set name="pcor" value="tiger:zip_right"/>
        <set name="_ele" value="ele"/>
        
        <!-- ways and relations: the area tag decides between polygon and line -->
        <if test="!@node">
            <set_polygon test="area eq 'yes'"/>
            <set_line else="area eq 'no'"/>
        </if>
        
        <!-- boundaries -->
        <group test="boundary and !@node">
            <if test="(boundary eq 'administrative' or boundary eq 'political') and border_type neq 'territorial'">
                <set_osm_type name="bou"/>
                <set_layer test="admin_level lt 3" name="boundary/major"/>
                <set_layer else="1" name="boundary/minor"/>
                <set_int_low value="admin_level"/>
                <commit type="line"/>
                <commit type="polygon"/>
            </if>
            <commit else="boundary eq 'postal_code'" layer="postcode" type="polygon"/>
            <commit else="boundary eq 'national_park'" layer="land/major" type="polygon" osm_type="nap"/>
            <commit else="boundary eq 'protected_area'" layer="land/major" type="polygon" osm_type="pra"/>
        </group>
        
        <!-- pistes -->
        <group test="piste:type">
            <copy name="piste:*"/>
            <commit test="@way" layer="path" osm_type="ski"/>
        </group>
        
        <!-- highways -->
        <group test="highway">
            <set_level value="layer"/>
            <if test="@way">
                <set name="_s" value="maxspeed"/>
                <copy name="maxweight" prefix="_"/>
                <copy name="maxaxleload" prefix="_"/>
                <copy name="maxdoubleaxleload" prefix="_"/>
                <copy name="maxtripleaxleload" prefix="_"/>
                <copy name="maxheight*" prefix="_"/>
                <copy name="maxwidth" prefix="_"/>
                <copy name="maxlength" prefix="_"/>
                <set name="_w" value="width"/>
                <set name="_su" value="surface"/>
                <set name="_d" value="destination"/>
                <copy name="ref"/>
                <set_bridge test="bridge"/>
                <set_tunnel test="tunnel"/>
                <set_toll test="toll eq 'yes'"/>
                <!-- motorways are one-way and closed to pedestrians and cyclists -->
                <if test="highway eq 'motorway' or highway eq 'motorway_link'">
                    <set_one_way/>
                    <set_road value="0x2020000" mask="0x2020000"/>
                </if>
                <if test="junction eq 'roundabout'">
                    <set_one_way/>
                    <set_roundabout/>
                </if>
                <if test="oneway">
                    <set_one_way test="oneway eq 'yes' or oneway eq 'true' or oneway eq '1'"/>
                    <set_one_way_backward else="oneway eq '-1'"/>
                    <set_two_way else="oneway eq 'no' or oneway eq 'false' or oneway eq '0'"/>
                </if>
                <!-- access: a set bit means that the user class is not allowed; later keys override earlier ones -->
                <!-- paths are closed to motor vehicles unless their access keys open them -->
                <set_road test="highway eq 'path'" value="0xBDFC0000" mask="0xBDFC0000"/>
                <set_road test="access in {'yes', 'permissive', 'designated'}" value="0" mask="0xFFFE0000"/>
                <set_road test="access in {'no', 'private'}" value="0xFFFE0000" mask="0xFFFE0000"/>
                <set_road test="vehicle in {'yes', 'permissive', 'designated'}" value="0" mask="0xBDFE0000"/>
                <set_road test="vehicle in {'no', 'private'}" value="0xBDFE0000" mask="0xBDFE0000"/>
                <set_road test="motor_vehicle in {'yes', 'permissive', 'designated'}" value="0" mask="0xBDFC0000"/>
                <set_road test="motor_vehicle in {'no', 'private'}" value="0xBDFC0000" mask="0xBDFC0000"/>
                <set_road test="bicycle in {'yes', 'permissive', 'designated'}" value="0" mask="0x20000"/>
                <set_road test="bicycle in {'no', 'private'}" value="0x20000" mask="0x20000"/>
                <set_road test="wheelchair in {'yes', 'permissive', 'designated'}" value="0" mask="0x40000000"/>
                <set_road test="wheelchair in {'no', 'private'}" value="0x40000000" mask="0x40000000"/>
                <set_road test="motorcycle in {'yes', 'permissive', 'designated'}" value="0" mask="0x40000"/>
                <set_road test="motorcycle in {'no', 'private'}" value="0x40000" mask="0x40000"/>
                <set_road test="motorcar in {'yes', 'permissive', 'designated'}" value="0" mask="0x80000"/>
                <set_road test="motorcar in {'no', 'private'}" value="0x80000" mask="0x80000"/>
                <set_road test="hov in {'yes', 'permissive', 'designated'}" value="0" mask="0x100000"/>
                <set_road test="hov in {'no', 'private'}" value="0x100000" mask="0x100000"/>
                <set_road test="disabled in {'yes', 'permissive', 'designated'}" value="0" mask="0x80000000"/>
                <set_road test="disabled in {'no', 'private'}" value="0x80000000" mask="0x80000000"/>
                <set_road test="goods in {'yes', 'permissive', 'designated'}" value="0" mask="0x200000"/>
                <set_road test="goods in {'no', 'private'}" value="0x200000" mask="0x200000"/>
                <set_road test="hgv in {'yes', 'permissive', 'designated'}" value="0" mask="0x400000"/>
                <set_road test="hgv in {'no', 'private'}" value="0x400000" mask="0x400000"/>
                <set_road test="psv in {'yes', 'permissive', 'designated'}" value="0" mask="0x1800000"/>
                <set_road test="psv in {'no', 'private'}" value="0x1800000" mask="0x1800000"/>
                <set_road test="bus in {'yes', 'permissive', 'designated'}" value="0" mask="0x800000"/>
                <set_road test="bus in {'no', 'private'}" value="0x800000" mask="0x800000"/>
                <set_road test="taxi in {'yes', 'permissive', 'designated'}" value="0" mask="0x1000000"/>
                <set_road test="taxi in {'no', 'private'}" value="0x1000000" mask="0x1000000"/>
                <set_road test="tourist_bus in {'yes', 'permissive', 'designated'}" value="0" mask="0x2000000"/>
                <set_road test="tourist_bus in {'no', 'private'}" value="0x2000000" mask="0x2000000"/>
                <set_road test="agricultural in {'yes', 'permissive', 'designated'}" value="0" mask="0x4000000"/>
                <set_road test="agricultural in {'no', 'private'}" value="0x4000000" mask="0x4000000"/>
                <set_road test="forestry in {'yes', 'permissive', 'designated'}" value="0" mask="0x8000000"/>
                <set_road test="forestry in {'no', 'private'}" value="0x8000000" mask="0x8000000"/>
                <set_road test="emergency in {'yes', 'permissive', 'designated'}" value="0" mask="0x10000000"/>
                <set_road test="emergency in {'no', 'private'}" value="0x10000000" mask="0x10000000"/>
                <set_road test="hazmat in {'yes', 'permissive', 'designated'}" value="0" mask="0x20000000"/>
                <set_road test="hazmat in {'no', 'private'}" value="0x20000000" mask="0x20000000"/>
                <set_road test="width or maxweight or maxaxleload or maxheight or maxheight:physical or maxwidth or maxlength" value="0x20000000" mask="0x20000000"/>
                <!-- road type and layer -->
                <if test="highway eq 'motorway'">
                    <set_road_type name="Motorway"/>
                    <commit layer="road/major"/>
                </if>
                <if else="highway eq 'motorway_link'">
                    <set_road_type name="MotorwayLink"/>
                    <commit layer="road/major"/>
                </if>
                <if else="highway eq 'trunk'">
                    <set_road_type name="TrunkRoad"/>
                    <commit layer="road/major"/>
                </if>
                <if else="highway eq 'trunk_link'">
                    <set_road_type name="TrunkRoadLink"/>
                    <commit layer="road/major"/>
                </if>
                <if else="highway eq 'primary'">
                    <set_road_type name="PrimaryRoad"/>
                    <commit layer="road/major"/>
                </if>
                <if else="highway eq 'primary_link'">
                    <set_road_type name="PrimaryRoadLink"/>
                    <commit layer="road/major"/>
                </if>
                <if else="highway eq 'secondary'">
                    <set_road_type name="SecondaryRoad"/>
                    <commit layer="road/mid"/>
                </if>
                <if else="highway eq 'secondary_link'">
                    <set_road_type name="SecondaryRoadLink"/>
                    <commit layer="road/mid"/>
                </if>
                <if else="highway eq 'tertiary'">
                    <set_road_type name="TertiaryRoad"/>
                    <commit layer="road/mid"/>
                </if>
                <if else="highway eq 'tertiary_link'">
                    <set_road_type name="TertiaryRoadLink"/>
                    <commit layer="road/mid"/>
                </if>
                <if else="highway eq 'residential'">
                    <set_road_type name="ResidentialRoad"/>
                    <commit layer="road/minor"/>
                </if>
                <if else="highway eq 'road' or highway eq 'unclassified' or highway eq 'living_street' or highway eq 'mini_roundabout' or highway eq 'turning_circle'">
                    <set_road_type name="UnclassifiedRoad"/>
                    <commit layer="road/minor"/>
                </if>
                <if else="highway eq 'track'">
                    <set_road_type name="Track"/>
                    <commit layer="road/minor"/>
                </if>
                <if else="highway eq 'service'">
                    <set_road_type name="ServiceRoad"/>
                    <commit layer="road/minor"/>
                </if>
                <if else="highway eq 'pedestrian'">
                    <set_road_type name="PedestrianRoad"/>
                    <commit layer="road/minor"/>
                </if>
                <if else="highway eq 'path'">
                    <set_road_type name="Track"/>
                    <commit layer="road/minor"/>
                </if>
                <commit else="highway eq 'footway'" layer="path" osm_type="foo"/>
                <commit else="highway eq 'bridleway'" layer="path" osm_type="bri"/>
                <commit else="highway eq 'cycleway'" layer="path" osm_type="cyc"/>
                <commit else="highway eq 'steps'" layer="path" osm_type="ste"/>
            </if>
            <if else="1">
                <set_point/>
                <set_layer name="amenity/minor"/>
                <commit test="highway eq 'bus_stop'" osm_type="bsp"/>
                <commit else="highway eq 'turning_circle'" osm_type="tci"/>
                <commit else="highway eq 'traffic_signals'" osm_type="trf"/>
                <commit else="highway eq 'crossing'" osm_type="cro"/>
                <if else="highway eq 'motorway_junction'">
                    <set name="_jr" value="ref"/>
                    <set name="_je" value="exit_to"/>
                    <commit osm_type="jct"/>
                </if>
            </if>
        </group>
        
        <!-- railways -->
        <group test="railway">
            <set_layer name="railway"/>
            <set_level value="layer"/>
            <set_bridge test="bridge"/>
            <set_tunnel test="tunnel"/>
            <set_line/>
            <commit test="railway eq 'rail'" osm_type="rly"/>
            <commit else="railway eq 'subway'" osm_type="swy"/>
            <commit else="railway eq 'narrow_gauge'" osm_type="nar"/>
            <commit else="railway eq 'abandoned'" osm_type="aba"/>
            <commit else="railway eq 'disused'" osm_type="dis"/>
            <commit else="railway eq 'tram'" osm_type="tra"/>
            <commit else="railway eq 'light_rail'" osm_type="lir"/>
            <commit else="railway eq 'preserved'" osm_type="pry"/>
            <if else="railway eq 'station'">
                <commit test="@node" layer="amenity/minor" type="point" osm_type="stn"/>
                <commit else="1" layer="amenity/minor" type="polygon" osm_type="stn"/>
            </if>
            <if else="railway eq 'platform'">
                <commit test="@node" layer="amenity/minor" type="point" osm_type="plf"/>
                <commit else="1" layer="amenity/minor" type="polygon" osm_type="plf"/>
            </if>
        </group>
        
        <!-- aerial ways -->
        <group test="aerialway">
            <copy name="aerialway"/>
            <commit test="@way" layer="aerialway" type="line"/>
            <commit else="@node and aerialway eq 'station'" layer="aerialway" type="point" osm_type="ast"/>
            <commit else="@node and aerialway eq 'pylon'" layer="aerialway" type="point" osm_type="apy"/>
        </group>
        
        <!-- waterways -->
        <if test="waterway">
            <if test="!@node">
                <commit test="waterway eq 'river'" layer="waterway/major" osm_type="riv"/>
                <commit else="waterway eq 'canal' or waterway eq 'artificial'" layer="waterway/major" osm_type="can"/>
                <commit else="waterway eq 'stream'" layer="waterway/minor" osm_type="str"/>
                <commit else="waterway eq 'drain'" layer="waterway/minor" osm_type="dra"/>
                <commit else="waterway eq 'ditch'" layer="waterway/minor" osm_type="dit"/>
                <commit else="waterway eq 'dam'" layer="waterway/minor" osm_type="dam"/>
                <commit else="waterway eq 'dock'" layer="waterway/major" type="polygon" osm_type="doc"/>
                <commit test="waterway eq 'riverbank'" layer="waterway/major" type="polygon" osm_type="rvb"/>
            </if>
            <if else="1">
                <commit test="waterway eq 'weir'" layer="waterway/minor" osm_type="wer"/>
                <commit else="waterway eq 'rapids'" layer="waterway/minor" osm_type="rap"/>
            </if>
        </if>
        
        <!-- leisure -->
        <group test="leisure">
            <set_point test="@node"/>
            <set_polygon else="1"/>
            <set_layer name="amenity/minor"/>
            <commit test="leisure eq 'common'" layer="land/minor" osm_type="com"/>
            <commit else="leisure eq 'dog_park'" layer="land/minor" osm_type="dog"/>
            <commit else="leisure eq 'garden'" layer="land/minor" osm_type="gdn"/>
            <commit else="leisure eq 'golf_course'" layer="land/minor" osm_type="gol"/>
            <commit else="leisure eq 'marina'" layer="land/minor" osm_type="mna"/>
            <commit else="leisure eq 'park'" layer="land/minor" osm_type="par"/>
            <commit else="leisure eq 'fishing'" osm_type="fsh"/>
            <commit else="leisure eq 'fitness_station'" osm_type="fit"/>
            <commit else="leisure eq 'horse_riding'" osm_type="hor"/>
            <commit else="leisure eq 'ice_rink'" osm_type="ice"/>
            <commit else="leisure eq 'miniature_golf'" osm_type="mrg"/>
            <commit else="leisure eq 'nature_reserve'" osm_type="nat"/>
            <commit else="leisure eq 'picnic_table'" osm_type="pct"/>
            <commit else="leisure eq 'pitch'" osm_type="spp"/>
            <commit else="leisure eq 'playground'" osm_type="ply"/>
            <commit else="leisure eq 'recreation_ground'" osm_type="rec"/>
            <commit else="leisure eq 'sauna'" osm_type="sau"/>
            <commit else="leisure eq 'slipway'" osm_type="sli"/>
            <commit else="leisure eq 'sports_centre'" osm_type="spo"/>
            <commit else="leisure eq 'swimming_pool'" osm_type="swi"/>
            <commit else="leisure eq 'stadium'" osm_type="stm"/>
            <commit else="leisure eq 'track'" osm_type="spt"/>
            <commit else="leisure eq 'water_park'" osm_type="wap"/>
        </group>
        
        <!-- places: the rank in the low integer part, 0 the highest -->
        <group test="place and !political_division">
            <set_point test="@node"/>
            <set_polygon else="1"/>
            <copy name="capital"/>
            <set_int_low value="9"/>
            <if test="population">
                <set_int_low test="population lt 250" value="9"/>
                <set_int_low else="population lt 1000" value="8"/>
                <set_int_low else="population lt 4000" value="7"/>
                <set_int_low else="population lt 15000" value="6"/>
                <set_int_low else="population lt 60000" value="5"/>
                <set_int_low else="population lt 250000" value="4"/>
                <set_int_low else="population lt 1000000" value="3"/>
                <set_int_low else="population lt 4000000" value="2"/>
                <set_int_low else="population lt 8000000" value="1"/>
                <set_int_low else="population ge 8000000" value="0"/>
            </if>
            <if else="1">
                <set_int_low test="place eq 'city'" value="3"/>
                <set_int_low else="place eq 'town'" value="6"/>
                <set_int_low else="place eq 'village'" value="8"/>
            </if>
            <if test="place eq 'city'">
                <commit test="population lt 1000" layer="place/minor" osm_type="vil"/>
                <commit else="population lt 100000" layer="place/major" osm_type="tow"/>
                <commit else="1" layer="place/major" osm_type="cit"/>
            </if>
            <if else="place eq 'town'">
                <commit test="population lt 1000" layer="place/minor" osm_type="vil"/>
                <commit else="1" layer="place/major" osm_type="tow"/>
            </if>
            <if else="place eq 'village'">
                <commit test="population lt 250" layer="place/minor" osm_type="ham"/>
                <commit else="1" layer="place/minor" osm_type="vil"/>
            </if>
            <commit else="place eq 'continent'" layer="place/major" osm_type="con"/>
            <commit else="place eq 'country'" layer="place/major" osm_type="cry"/>
            <commit else="place eq 'state'" layer="place/major" osm_type="sta"/>
            <commit else="place eq 'region'" layer="place/major" osm_type="reg"/>
            <commit else="place eq 'county'" layer="place/major" osm_type="cou"/>
            <commit else="place eq 'hamlet'" layer="place/minor" osm_type="ham"/>
            <commit else="place eq 'suburb'" layer="place/minor" osm_type="sub"/>
            <commit else="place eq 'neighbourhood'" layer="place/minor" osm_type="nei"/>
            <commit else="place eq 'locality'" layer="place/minor" osm_type="loc"/>
            <commit else="place eq 'isolated_dwelling'" layer="place/minor" osm_type="iso"/>
            <commit else="place eq 'farm'" layer="place/minor" osm_type="far"/>
            <commit else="place eq 'municipality'" layer="place/minor" osm_type="mun"/>
            <commit else="place eq 'borough'" layer="place/minor" osm_type="bor"/>
            <if else="place eq 'island' or place eq 'islet'">
                <set_int_low test="@size lt 2000" value="9"/>
                <set_int_low else="@size lt 4000" value="8"/>
                <set_int_low else="@size lt 8000" value="7"/>
                <set_int_low else="@size lt 16000" value="6"/>
                <set_int_low else="@size lt 32000" value="5"/>
                <set_int_low else="@size lt 64000" value="4"/>
                <set_int_low else="@size lt 128000" value="3"/>
                <set_int_low else="@size lt 256000" value="2"/>
                <set_int_low else="@size lt 512000" value="1"/>
                <set_int_low else="1" value="0"/>
                <commit test="@node" layer="place/major" osm_type="isl"/>
                <commit else="1" layer="outline" osm_type="isl"/>
            </if>
        </group>
        
        <!-- natural features -->
        <group test="natural">
            <set_point test="@node"/>
            <set_polygon else="1"/>
            <commit test="natural eq 'coastline' and place neq 'island' and place neq 'islet'" layer="outline" osm_type="coa"/>
            <if test="natural eq 'water' or natural eq 'bay' or natural eq 'strait'">
                <set_layer test="@node" name="waterway/minor"/>
                <set_layer else="1" name="waterway/major"/>
                <commit test="natural eq 'water'" osm_type="wat"/>
                <commit else="natural eq 'strait'" osm_type="stt"/>
                <commit else="1" osm_type="bay"/>
            </if>
            <if else="natural eq 'glacier' or natural eq 'wood'">
                <set_layer test="@node" name="land/minor"/>
                <set_layer else="1" name="land/major"/>
                <commit test="natural eq 'glacier'" osm_type="gla"/>
                <commit else="1" osm_type="woo"/>
            </if>
            <set_layer name="land/minor"/>
            <commit test="natural eq 'bare_rock'" osm_type="brc"/>
            <commit else="natural eq 'beach'" osm_type="bea"/>
            <commit else="natural eq 'cave_entrance'" osm_type="cav"/>
            <commit else="natural eq 'cliff'" osm_type="clf"/>
            <commit else="natural eq 'fell'" osm_type="fel"/>
            <commit else="natural eq 'grassland'" osm_type="gra"/>
            <commit else="natural eq 'heath'" osm_type="hea"/>
            <commit else="natural eq 'marsh'" osm_type="mar"/>
            <commit else="natural eq 'mud'" osm_type="mud"/>
            <commit else="natural eq 'peak'" osm_type="pea"/>
            <commit else="natural eq 'reef'" osm_type="ree"/>
            <commit else="natural eq 'ridge'" osm_type="rij"/>
            <commit else="natural eq 'rock'" osm_type="roc"/>
            <commit else="natural eq 'sand'" osm_type="san"/>
            <commit else="natural eq 'scree'" osm_type="scr"/>
            <commit else="natural eq 'scrub'" osm_type="scb"/>
            <commit else="natural eq 'spring'" layer="waterway/minor" osm_type="spr"/>
            <commit else="natural eq 'stone'" osm_type="sto"/>
            <commit else="natural eq 'tree'" osm_type="tre"/>
            <commit else="natural eq 'tree_row'" type="line" osm_type="trr"/>
            <commit else="natural eq 'volcano'" osm_type="vol"/>
            <commit else="natural eq 'waterfall'" layer="waterway/minor" osm_type="waf"/>
            <commit else="natural eq 'wetland'" layer="waterway/minor" osm_type="wet"/>
        </group>
        
        <!-- land use -->
        <group test="landuse">
            <set_point test="@node"/>
            <set_polygon else="1"/>
            <if test="landuse eq 'conservation' or landuse eq 'farmland' or landuse eq 'forest'">
                <set_layer test="@node" name="land/minor"/>
                <set_layer else="1" name="land/major"/>
                <commit test="landuse eq 'conservation'" osm_type="cnv"/>
                <commit else="landuse eq 'farmland'" osm_type="far"/>
                <commit else="1" osm_type="for"/>
            </if>
            <if else="landuse eq 'reservoir'">
                <set_layer test="@node" name="waterway/minor"/>
                <set_layer else="1" name="waterway/major"/>
                <commit osm_type="rsv"/>
            </if>
            <set_layer name="land/minor"/>
            <commit test="landuse eq 'allotments'" osm_type="all"/>
            <commit else="landuse eq 'basin'" osm_type="bas"/>
            <commit else="landuse eq 'cemetery'" osm_type="cem"/>
            <commit else="landuse eq 'commercial'" osm_type="cmr"/>
            <commit else="landuse eq 'construction'" osm_type="cns"/>
            <commit else="landuse eq 'garages'" osm_type="gar"/>
            <commit else="landuse eq 'grass'" osm_type="gra"/>
            <commit else="landuse eq 'farm'" osm_type="far"/>
            <commit else="landuse eq 'farmyard'" osm_type="fay"/>
            <commit else="landuse eq 'industrial'" osm_type="ind"/>
            <commit else="landuse eq 'meadow'" osm_type="mea"/>
            <commit else="landuse eq 'orchard'" osm_type="orc"/>
            <commit else="landuse eq 'quarry'" osm_type="qar"/>
            <commit else="landuse eq 'recreation_ground'" osm_type="rec"/>
            <commit else="landuse eq 'residential'" osm_type="rsd"/>
            <commit else="landuse eq 'retail'" osm_type="ret"/>
            <commit else="landuse eq 'village_green'" osm_type="vig"/>
            <commit else="landuse eq 'vineyard'" osm_type="vin"/>
        </group>
        
        <!-- amenities -->
        <group test="amenity">
            <set_layer name="amenity/minor"/>
            <set_point test="@node"/>
            <set_polygon else="1"/>
            <commit test="amenity eq 'parking' and access neq 'private'" osm_type="pkg"/>
            <commit else="amenity eq 'school'" osm_type="sch"/>
            <commit else="amenity eq 'university'" osm_type="uni"/>
            <commit else="amenity eq 'college'" osm_type="col"/>
            <commit else="amenity eq 'place_of_worship'" osm_type="plw"/>
            <commit else="amenity eq 'restaurant'" osm_type="rst"/>
            <commit else="amenity eq 'bar'" osm_type="bar"/>
            <commit else="amenity eq 'bench'" osm_type="ben"/>
            <commit else="amenity eq 'fuel'" osm_type="fue"/>
            <commit else="amenity eq 'grave_yard'" osm_type="gry"/>
            <commit else="amenity eq 'post_box'" osm_type="pbx"/>
            <commit else="amenity eq 'fast_food'" osm_type="ffd"/>
            <commit else="amenity eq 'bank'" osm_type="bnk"/>
            <commit else="amenity eq 'hospital'" osm_type="hos"/>
            <commit else="amenity eq 'pub'" osm_type="pub"/>
            <commit else="amenity eq 'recycling'" osm_type="rcy"/>
            <commit else="amenity eq 'cafe'" osm_type="caf"/>
            <commit else="amenity eq 'post_office'" osm_type="pof"/>
            <commit else="amenity eq 'pharmacy'" osm_type="pha"/>
            <commit else="amenity eq 'telephone'" osm_type="pho"/>
            <commit else="amenity eq 'kindergarten'" osm_type="kin"/>
            <commit else="amenity eq 'public_building'" layer="building" osm_type="pbu"/>
            <commit else="amenity eq 'fire_station'" osm_type="fis"/>
            <commit else="amenity eq 'swimming_pool'" osm_type="swi"/>
            <commit else="amenity eq 'bus_station'" osm_type="bst"/>
            <commit else="amenity eq 'police'" osm_type="pol"/>
            <commit else="amenity eq 'atm'" osm_type="atm"/>
            <commit else="amenity eq 'taxi'" osm_type="tax"/>
            <commit else="amenity eq 'theatre'" osm_type="the"/>
            <commit else="amenity eq 'cinema'" osm_type="cin"/>
            <commit else="amenity eq 'toilets'" osm_type="toi"/>
        </group>
        
        <!-- tourism -->
        <group test="tourism">
            <set_layer name="tourism"/>
            <set_point test="@node"/>
            <set_polygon else="1"/>
            <commit test="tourism eq 'alpine_hut'" osm_type="alp"/>
            <commit else="tourism eq 'attraction'" osm_type="att"/>
            <commit else="tourism eq 'artwork'" osm_type="art"/>
            <commit else="tourism eq 'bed_and_breakfast'" osm_type="bed"/>
            <commit else="tourism eq 'cabin'" osm_type="cab"/>
            <commit else="tourism eq 'camp_site'" osm_type="cam"/>
            <commit else="tourism eq 'caravan_site'" osm_type="cvn"/>
            <commit else="tourism eq 'chalet'" osm_type="chl"/>
            <commit else="tourism eq 'guest_house'" osm_type="gue"/>
            <commit else="tourism eq 'hostel'" osm_type="hst"/>
            <commit else="tourism eq 'hotel'" osm_type="hot"/>
            <commit else="tourism eq 'information'" osm_type="inf"/>
            <commit else="tourism eq 'motel'" osm_type="mot"/>
            <commit else="tourism eq 'museum'" osm_type="mus"/>
            <commit else="tourism eq 'picnic_site'" osm_type="pic"/>
            <commit else="tourism eq 'theme_park'" osm_type="thp"/>
            <commit else="tourism eq 'viewpoint'" osm_type="viw"/>
            <commit else="tourism eq 'zoo'" osm_type="zoo"/>
        </group>
        
        <!-- buildings, with what is known or estimated of their heights in metres -->
        <group test="building or building:part or shop or man_made">
            <copy name="shop" prefix="_"/>
            <copy name="man_made" prefix="_"/>
            <copy name="building:*" prefix="_"/>
            <set test="!height and !building:levels and @size gt 7 and (@size lt 50 or building eq 'terrace')" name="_roof:shape" value="'gabled'"/>
            <set test="@size gt 7" name="_roof:height" value="3.5"/>
            <copy name="roof:*" prefix="_"/>
            <set test="height" name="_h" value="1"/>
            <set test="@size gt 15" name="_t" value="10"/>
            <set else="1" name="_t" value="@size"/>
            <set name="_t" value="building:levels * 3.5 + 3.5"/>
            <set name="_t" value="height"/>
            <set name="_b" value="building:min_level * 3.5"/>
            <set name="_b" value="min_height"/>
            <set_layer name="building"/>
            <set_osm_type name="bui"/>
            <set_point test="@node"/>
            <if test="man_made">
                <set_osm_type test="man_made eq 'survey_point'" name="sur"/>
                <set_osm_type else="man_made eq 'pier'" name="pie"/>
                <set_osm_type else="man_made eq 'tower'" name="twr"/>
                <set_osm_type else="man_made eq 'storage_tank'" name="tan"/>
                <set_osm_type else="man_made eq 'cutline'" name="cut"/>
                <set_osm_type else="man_made eq 'works'" name="wor"/>
                <set_osm_type else="man_made eq 'pipeline'" name="pip"/>
                <set_osm_type else="man_made eq 'water_tower'" name="wtt"/>
                <set_osm_type else="man_made eq 'water_well'" name="wtw"/>
                <commit/>
            </if>
            <if else="1">
                <set_polygon test="!@node"/>
                <commit/>
            </if>
        </group>
        
        <!-- aeroways -->
        <group test="aeroway">
            <if test="aeroway eq 'aerodrome'">
                <commit test="@node" layer="amenity/minor" type="point" osm_type="aer"/>
                <commit else="1" layer="amenity/major" type="polygon" osm_type="aer"/>
            </if>
            <if else="aeroway eq 'runway'">
                <commit test="@node" layer="amenity/minor" osm_type="run"/>
                <commit else="1" layer="amenity/major" osm_type="run"/>
            </if>
            <if else="aeroway eq 'taxiway'">
                <commit test="@node" layer="amenity/minor" osm_type="twy"/>
                <commit else="1" layer="amenity/major" osm_type="twy"/>
            </if>
            <if else="aeroway eq 'terminal'">
                <commit test="@node" layer="building" type="point" osm_type="ate"/>
                <commit else="1" layer="building" type="polygon" osm_type="ate"/>
            </if>
            <if else="aeroway eq 'hangar'">
                <commit test="@node" layer="building" type="point" osm_type="han"/>
                <commit else="1" layer="building" type="polygon" osm_type="han"/>
            </if>
            <commit else="aeroway eq 'apron'" layer="land/minor" type="polygon" osm_type="apr"/>
            <commit else="aeroway eq 'helipad'" layer="amenity/minor" osm_type="hel"/>
            <commit else="aeroway eq 'gate'" layer="amenity/minor" osm_type="agt"/>
            <commit else="aeroway eq 'holding_position'" layer="amenity/minor" osm_type="ahp"/>
            <commit else="aeroway eq 'windsock'" layer="amenity/minor" osm_type="wis"/>
        </group>
        
        <!-- routes -->
        <group test="route">
            <set_line/>
            <if test="route eq 'ferry'">
                <set_road_type test="motor_vehicle eq 'no'" name="PassengerFerry"/>
                <set_road_type else="1" name="VehicularFerry"/>
                <commit layer="ferry"/>
            </if>
            <commit else="route eq 'bicycle' or route eq 'mtb'" layer="routerelation/path" osm_type="cyr"/>
            <commit else="route eq 'hiking'" layer="routerelation/path" osm_type="hik"/>
            <commit else="route eq 'foot'" layer="routerelation/path" osm_type="wlk"/>
            <commit else="route eq 'horse'" layer="routerelation/path" osm_type="bri"/>
            <commit else="route eq 'ski' or route eq 'piste'" layer="routerelation/path" osm_type="ski"/>
        </group>
        
        <!-- addresses of objects that are not buildings or shops -->
        <if test="(addr:housenumber or addr:housename) and !building and !building:part and !shop">
            <commit test="@node" layer="address" type="point"/>
            <commit else="1" layer="address" type="polygon"/>
        </if>
    </file_type>

    <!-- z-levels of road networks in shapefiles: link, point number and level of each point -->
    <file_type name="Zlevels.shp">
        <if test="Z_LEVEL neq 0">
            <set name="_L" value="LINK_ID"/>
            <set_int value="POINT_NUM" mask="0xFFFF0000" shift="16"/>
            <set_int value="Z_LEVEL" mask="0xFFFF"/>
            <commit layer="zlevels"/>
        </if>
    </file_type>

    <!-- other shapefiles: every field is kept -->
    <file_type name="*.shp">
        <set test="name" name="name" value="name"/>
        <set else="NAME" name="name" value="NAME"/>
        <copy name="*"/>
        <commit/>
    </file_type>

    <!-- GeoNames postcodes -->
    <file_type name="DE.txt">
        <copy name="*"/>
        <commit layer="postcode"/>
    </file_type>

    <file_type name="*.txt">
        <copy name="pco"/>
        <copy name="_p"/>
        <copy name="_c"/>
        <copy name="_a1"/>
        <copy name="_a2"/>
        <commit layer="postcode"/>
    </file_type>

    <!-- MasterMap Highways: the road word comes whole in "t" -->
    <file_type name="ordnance_survey_mastermap">
        <set name="name" value="n"/>
        <set name="ref" value="r"/>
        <set name="_R" value="R"/>
        <set name="_w" value="x"/>
        <set name="_maxlength" value="y"/>
        <set name="_maxheight" value="z"/>
        <set name="_maxweight" value="w"/>
        <set name="_maxaxleload" value="a"/>
        <set name="_maxdoubleaxleload" value="b"/>
        <set name="_maxtripleaxleload" value="c"/>
        <set_road value="t"/>
        <set_layer test="(t bitand 0xFFF) lt 0x300" name="road/major"/>
        <set_layer else="(t bitand 0xFFF) lt 0x400" name="road/mid"/>
        <set_layer else="(t bitand 0xFFF) lt 0x800" name="road/minor"/>
        <set_layer else="(t bitand 0xFFF) lt 0xA00" name="ferry"/>
        <set_layer else="(t bitand 0xFFF) lt 0xE00" name="path"/>
        <set_layer else="1" name="road/minor"/>
        <commit/>
    </file_type>

</GaldrimonImportRules>
)RULES";

} // namespace

// Cuts one character from each end of the constant without copying. The first cut matters most: an
// XML declaration must be the very first thing in a document, and the raw string puts a line end
// before it. The returned view points into the string literal, so it stays valid for the whole run
// and nobody has to free it. It has no terminating zero at its own end, because the character
// after it is the cut line end, so callers must pass its size along with its pointer. The text is
// the unadapted one, with the key name tourist_bus.
std::string_view StandardImportRulesText()
{
    // The raw string holds a line end after its opening delimiter and before its closing one.
    return KStandardRules.substr(1, KStandardRules.size() - 2);
}

// Fills ruleSet with the standard rules as they apply to the given format version. The new set is
// built in a local pointer and handed over in the last step, so the caller sees either a complete
// set or an empty pointer, and no half-filled one. After a normal return, ruleSet is non-null
// exactly when result tests as zero. The two version numbers select the name of one access key and
// have no other effect here; for instance 6.9 and 7.0 give the same rules, and so do 7.1 and 8.0.
// Each call copies and parses the text again, so a caller that needs the rules often should keep
// the set.
void LoadStandardImportRules(std::unique_ptr<CRuleSet>& ruleSet, TResult& result, int majorVersion, int minorVersion)
{
    // Destroys the set the caller passed in before anything that can fail is tried. A failed load
    // therefore leaves an empty pointer and not the old rules, which could otherwise be mistaken
    // for the ones asked for. The same holds if one of the allocations below throws. Pointers or
    // references into the old set are invalid from here on, even when the load fails later.
    ruleSet.reset();
    // An owned copy is needed for two reasons: the constant is read-only, while the key
    // replacement below edits in place, and the string itself is later moved into the rule set. It
    // must be made from the trimmed view and not from the raw constant, or the XML declaration
    // would come after a line end.
    std::string text(StandardImportRulesText());
    // True for versions above 7.0: 7.1 and 8.0 pass, 7.0 and 6.9 do not. The second half needs its
    // test for major version 7, since without it 6.9 would pass because of its minor number. The
    // minor number is not looked at for major versions above 7, so 8.0 passes although its minor
    // number is zero. The choice has to be made before parsing, because it changes the text that
    // the parser reads and not the finished rules.
    if (majorVersion > 7 || (majorVersion == 7 && minorVersion != 0))
    {
        // In the standard text this word occurs twice, in the pair of access rules that clear and
        // set road bit 0x2000000. The motorway rule sets the same bit as part of 0x2020000, which
        // is 0x2000000 plus the bicycle bit 0x20000. The mask of the access key, 0xFFFE0000,
        // covers the bit, while the masks of vehicle (0xBDFE0000) and motor_vehicle (0xBDFC0000)
        // leave it out. Those numbers are the same for every version; just the name of the tag
        // that controls the bit on its own differs.
        static constexpr std::string_view KFrom = "tourist_bus";
        // With this name the pair of rules reads the foot tag. Take a road with access=no and
        // foot=yes: the access rule sets 0xFFFE0000, then the later foot rule clears 0x2000000,
        // which leaves 0xFDFE0000, closed to all classes but that one. Up to version 7.0 the foot
        // tag has no access rule, so the same road keeps 0xFFFE0000. The rules stand in order from
        // general to specific keys, and the replacement keeps their places, so the override works
        // the same under either name.
        static constexpr std::string_view KTo = "foot";
        // Replaces every occurrence in place. The search goes on just after the inserted word, at
        // + KTo.size(), so replaced text is not scanned again and the loop ends even if the new
        // word should one day contain the old one. Each pass shortens the text by 7 characters (11
        // to 4), so two hits make it 14 shorter; offsets taken before the loop would be stale
        // after it. The match is on plain characters and knows nothing of XML: a later rule, value
        // or comment in the document that contains this word, even inside a longer name, would be
        // changed too.
        for (size_t at = text.find(KFrom); at != std::string::npos; at = text.find(KFrom, at + KTo.size()))
            text.replace(at, KFrom.size(), KTo);
    }
    // A fresh set for each load, owned by this function until the load has succeeded. Parsing
    // straight into the caller's pointer would leave a partly filled set there after an error in
    // the middle of the document.
    auto set = std::make_unique<CRuleSet>();
    // Parses the adapted copy, so this must come after the replacement and before the text is
    // moved away. The length is passed explicitly and is that of the edited string, which is 14
    // characters less than the constant's trimmed length when the key was renamed. This function
    // does not assign result itself: the value that is there after this call decides whether the
    // load counts as successful.
    LoadImportRules(result, *set, text.data(), text.size());
    // A nonzero result means failure. The local pointer then deletes the new set together with
    // whatever was parsed into it, ruleSet stays empty from the reset above, and the caller finds
    // the reason in result.
    if (result)
        return;
    // Stored after the parse, because moving empties or changes the local string whose pointer the
    // parser was given. The move hands over the buffer, so the long document is not copied a
    // second time. This field is what WriteImportRulesText prints; a set filled in some other way
    // has to store its own text here if it is to be printed as well. Changing the field later does
    // not parse the rules again, so the text and the rules would then disagree.
    set->rulesText = std::move(text);
    // The hand-over comes last, when rules and text are both in place. Moving a unique_ptr cannot
    // throw, so nothing can fail between a finished set and the caller owning it.
    ruleSet = std::move(set);
}

// Writes the rule text kept in the set, followed by one line end, and reports whether all of it
// reached the stream. The text is printed as stored and is not rebuilt from the parsed rules. out
// must be an open, writable stream; it is flushed but not closed, so it stays the caller's, and
// standard output works as well as a file. After false, part of the text may already have been
// written, so a caller that produces a file should discard it or start again.
bool WriteImportRulesText(const CRuleSet& ruleSet, std::FILE* out)
{
    // A reference, so the long text is not copied; the rule set must stay alive and unchanged
    // until the function returns.
    const std::string& text = ruleSet.rulesText;
    // With an item size of 1, fwrite returns the number of characters written, so any value below
    // the text size means a write error. The line end is added here because loading cut the one at
    // the end of the document; without it, whatever is printed next would follow the closing tag
    // on the same line. The order of the two tests matters: after a short write the line end is
    // not attempted. An empty text passes the first test, since 0 items written equals a size of
    // 0, and gives a single empty line.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fputc('\n', out) == EOF)
        return false;
    // The calls above may have done no more than fill the stream's buffer, so an error such as a
    // full disk can first show up when the buffer is flushed. Without this check the function
    // could report success for text that was not written. fflush returns 0 on success and EOF on
    // failure, hence the comparison with 0.
    return std::fflush(out) == 0;
}

} // namespace ImportRules
} // namespace Galdrimon
