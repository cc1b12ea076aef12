// The page of `galdrimon serve`: the map from the server's tiles, a search box whose results
// fly to the place, and routes through the points clicked on the map (drag a point to move it).
// Everything comes from the server that served the page.
'use strict';

(function () {
  const map = L.map('map', { zoomControl: true });
  // Kept where tests and the browser's console can reach it.
  window.galdrimonMap = map;
  const message = document.getElementById('message');

  function show(text) {
    message.textContent = text || '';
  }

  // The error text of a refused request ({"error": "..."}), else its status.
  async function failure(response) {
    try {
      const body = await response.json();
      if (body && body.error) return body.error;
    } catch (e) { /* not JSON */ }
    return 'HTTP ' + response.status;
  }

  function formatDistance(metres) {
    return metres >= 1000 ? (metres / 1000).toFixed(1) + ' km' : Math.round(metres) + ' m';
  }

  function formatTime(seconds) {
    const minutes = Math.round(seconds / 60);
    return minutes >= 60 ? Math.floor(minutes / 60) + ' h ' + (minutes % 60) + ' min' : minutes + ' min';
  }

  // --- The map ---

  L.tileLayer('tiles/{z}/{x}/{y}{r}.png', { maxZoom: 19, tileSize: 256 }).addTo(map);
  map.setView([0, 0], 2);
  fetch('map.json')
    .then((response) => response.json())
    .then((info) => {
      const b = info.bounds;
      if (b && b[2] > b[0] && b[3] > b[1]) map.fitBounds([[b[1], b[0]], [b[3], b[2]]]);
      if (info.copyright) map.attributionControl.addAttribution(info.copyright.replace(/</g, '&lt;'));
    })
    .catch(() => show('The map\'s extent could not be read.'));

  // --- Search ---

  const searchInput = document.getElementById('search');
  const results = document.getElementById('results');
  let searchMarker = null;

  function flyTo(feature) {
    const [lon, lat] = feature.geometry.coordinates;
    const box = feature.properties && feature.properties.bbox;
    if (searchMarker) searchMarker.remove();
    searchMarker = L.circleMarker([lat, lon], { radius: 8, color: '#c0392b' }).addTo(map);
    if (box && box[2] > box[0] && box[3] > box[1]) {
      map.flyToBounds([[box[1], box[0]], [box[3], box[2]]], { maxZoom: 18 });
    } else {
      map.flyTo([lat, lon], Math.max(map.getZoom(), 17));
    }
  }

  document.getElementById('search-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const text = searchInput.value.trim();
    results.textContent = '';
    show('');
    if (!text) return;
    const centre = map.getCenter().wrap();
    const url = 'find?q=' + encodeURIComponent(text) + '&near=' + centre.lng.toFixed(6) + ',' +
      centre.lat.toFixed(6) + '&limit=10';
    try {
      const response = await fetch(url);
      if (!response.ok) return show(await failure(response));
      const found = await response.json();
      if (!found.features.length) return show('Nothing found.');
      for (const feature of found.features) {
        const item = document.createElement('li');
        const name = document.createElement('div');
        name.textContent = feature.properties.name || feature.properties.address;
        item.appendChild(name);
        if (feature.properties.name && feature.properties.address) {
          const address = document.createElement('div');
          address.className = 'address';
          address.textContent = feature.properties.address;
          item.appendChild(address);
        }
        item.addEventListener('click', () => flyTo(feature));
        results.appendChild(item);
      }
      flyTo(found.features[0]);
    } catch (e) {
      show('The search failed: ' + e.message);
    }
  });

  // --- Routes ---

  const profile = document.getElementById('profile');
  const instructions = document.getElementById('instructions');
  const summary = document.getElementById('route-summary');
  const points = [];
  let routeLine = null;
  // Answers to older requests are dropped: only the newest route is shown.
  let routeRequest = 0;

  function clearRouteDisplay() {
    if (routeLine) routeLine.remove();
    routeLine = null;
    instructions.textContent = '';
    summary.textContent = '';
  }

  async function route() {
    const number = ++routeRequest;
    if (points.length < 2) {
      clearRouteDisplay();
      return;
    }
    const list = points.map((marker) => {
      const p = marker.getLatLng().wrap();
      return p.lng.toFixed(6) + ',' + p.lat.toFixed(6);
    }).join(';');
    try {
      const response = await fetch('route?points=' + list + '&profile=' + encodeURIComponent(profile.value) +
        '&format=geojson');
      if (number !== routeRequest) return;
      if (!response.ok) {
        clearRouteDisplay();
        return show(await failure(response));
      }
      const feature = await response.json();
      if (number !== routeRequest) return;
      show('');
      clearRouteDisplay();
      routeLine = L.geoJSON(feature, { style: { color: '#1f6fd1', weight: 6, opacity: 0.8, className: 'route-line' } })
        .addTo(map);
      const properties = feature.properties || {};
      summary.textContent = formatDistance(properties.distance || 0) + ', ' + formatTime(properties.time || 0);
      for (const step of properties.instructions || []) {
        const item = document.createElement('li');
        item.textContent = step.text + ' ';
        const distance = document.createElement('span');
        distance.className = 'distance';
        distance.textContent = formatDistance(step.distance || 0);
        item.appendChild(distance);
        if (step.position) item.addEventListener('click', () => map.panTo([step.position[1], step.position[0]]));
        instructions.appendChild(item);
      }
    } catch (e) {
      if (number === routeRequest) show('The route failed: ' + e.message);
    }
  }

  // The click that ends a drag (when the pointer has run ahead of the point) adds no point.
  let dragEnded = 0;

  map.on('click', (event) => {
    if (Date.now() - dragEnded < 300) return;
    if (points.length >= 25) return show('A route has at most 25 points.');
    const marker = L.marker(event.latlng, { draggable: true, title: 'Point ' + (points.length + 1) }).addTo(map);
    marker.on('dragend', () => {
      dragEnded = Date.now();
      route();
    });
    // A click on a point removes it.
    marker.on('click', () => {
      points.splice(points.indexOf(marker), 1);
      marker.remove();
      route();
    });
    points.push(marker);
    route();
  });
  profile.addEventListener('change', route);
  document.getElementById('clear-route').addEventListener('click', () => {
    for (const marker of points) marker.remove();
    points.length = 0;
    route();
  });
})();
